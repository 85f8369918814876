/*
 * Builds and drives the OPD files window: a fixed grid with a drive and folder column on the left,
 * the *.opd list with blue, green and red assignment rows, and the *.CSV profile list with its
 * load row. setDirectory is the one path by which the folder changes. It gives the model the
 * folder and refills the folder chooser and both file lists, and the constructor, the drive box
 * and the folder list all go through it. Assign buttons hand list selections to the model by
 * channel (1 blue, 2 green, 3 red), and picture buttons tick a switch before asking for a picture.
 * choices and setChoices carry the whole state to and from a telescope file.
 */
#include "app/opdtool.h"

#include "app/controls.h"
#include "app/settingsstore.h"
#include "engine/opdfiles.h"
#include "engine/safefile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStorageInfo>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace qm {

namespace {

// Each helper sets an object name, which lets other code find the widget with findChild.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    return b;
}

// The edits are read-only because they only show what a list or the model holds; the lists and
// buttons are how the user changes them.
QLineEdit* readOnlyEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    return e;
}

QListWidget* list(QWidget* parent, const char* name)
{
    auto* l = new QListWidget(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The folder an entry of the folder chooser stands for.
constexpr int kFolderRole = Qt::UserRole;

} // namespace

// Asks ReadRegularFileStart for the file's start with a limit of 512 and cuts it at the first CR
// or LF. When there is neither, find_first_of gives npos and substr keeps the whole start. Any
// result other than FileRead::Ok gives an empty string, so a preview fed by it is cleared.
QString FirstLineOf(const QString& path)
{
    std::string start;
    if (ReadRegularFileStart(path.toStdString(), 512, start) != FileRead::Ok)
        return {};
    const std::size_t end = start.find_first_of("\r\n");
    return QString::fromLocal8Bit(start.substr(0, end));
}

// state_ is bound to the model's state here, so choices() reads the file names the model holds at
// the moment it is called.
OPDFilesTool::OPDFilesTool(TelescopeModel& model, SettingsStore& settings, std::function<void(int)> openWavePicture,
                           std::function<void(const QString&)> problem, QWidget* parent)
    : QWidget(parent), model_(model), state_(model.state()), settings_(settings), openWavePicture_(std::move(openWavePicture)),
      problem_(std::move(problem))
{
    setObjectName(QStringLiteral("OPDFilesTool"));
    setWindowTitle(QStringLiteral("Optical Path Difference Files"));
    setFixedSize(513, 347);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    // The order matters: connectControls needs the widgets the build steps create, and
    // setDirectory fills lists those steps made.
    buildFolderColumn(grid);
    buildOpdRows(grid);
    buildProfileRows(grid);
    // Column 1, which holds the file lists, takes three parts of the spare width to one for column
    // 3, which holds the name edits.
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(3, 1);
    connectControls();
    // Until a folder is chosen the lists show the current one.
    setDirectory(QDir::currentPath(), false);
}

QLabel* OPDFilesTool::label(const char* name, const QString& text)
{
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The drives and folders, and the two switches.
void OPDFilesTool::buildFolderColumn(QGridLayout* grid)
{
    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    // Only valid, ready volumes are offered. Each item's text uses native separators, and its data
    // keeps the Qt-form root path, which fillFolders looks up with findData.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady())
            DriveComboBox1->addItem(QDir::toNativeSeparators(volume.rootPath()), volume.rootPath());
    DirectoryListBox1 = list(this, "DirectoryListBox1");
    UseOPDcheckbox = new QCheckBox(QStringLiteral("UseChromaticOPD"), this);
    UseOPDcheckbox->setObjectName(QStringLiteral("UseOPDcheckbox"));
    UseProfileBox = new QCheckBox(QStringLiteral("Use MirrorProfile"), this);
    UseProfileBox->setObjectName(QStringLiteral("UseProfileBox"));

    auto* left = new QVBoxLayout;
    left->addWidget(DriveComboBox1);
    left->addWidget(DirectoryListBox1, 1);
    left->addWidget(UseOPDcheckbox);
    left->addWidget(UseProfileBox);
    // The column spans grid rows 0 to 11, which the OPD part (rows 0 to 6) and the profile part
    // (rows 7 to 11) share.
    grid->addLayout(left, 0, 0, 12, 1);
    DirectoryListBox1->setFixedWidth(150);
    DriveComboBox1->setFixedWidth(150);
}

// The OPD files of the folder and the blue, green and red assignments.
void OPDFilesTool::buildOpdRows(QGridLayout* grid)
{
    auto* heading = label("Label17", QStringLiteral("Chromatic Optical Path Differences"));
    heading->setStyleSheet(QStringLiteral("font-weight: bold"));
    grid->addWidget(heading, 0, 1, 1, 4);
    grid->addWidget(label("Label6", QStringLiteral("OPD Header text (wavelength nm, aperture mm)")), 1, 1, 1, 4);
    Edit5 = readOnlyEdit(this, "Edit5");
    grid->addWidget(Edit5, 2, 1, 1, 4);
    FileListBox1 = list(this, "FileListBox1");
    grid->addWidget(FileListBox1, 3, 1, 3, 1);

    // edit points at the member that receives the new name edit, so the loop fills BlueOPDname,
    // GreenOPDname and RedOPDname.
    struct Row {
        const char* assign;
        const char* name;
        const char* picture;
        QString caption;
        QLineEdit** edit;
    };
    const Row rows[] = {
        {"BlueOPDassignbutton", "BlueOPDname", "SpeedButton4", QStringLiteral("Blue OPD"), &BlueOPDname},
        {"GreenOPDassignbutton", "GreenOPDname", "SpeedButton5", QStringLiteral("Green OPD (primary)"),
         &GreenOPDname},
        {"RedOPDassignbutton", "RedOPDname", "SpeedButton6", QStringLiteral("Red OPD"), &RedOPDname},
    };
    // Index i is the same colour in assignButtons_ and pictureButtons_ (0 blue, 1 green, 2 red),
    // which connectControls relies on; the rows land in grid rows 3 to 5, beside the OPD list.
    for (int i = 0; i < 3; ++i) {
        auto* row = new QGridLayout;
        row->setSpacing(2);
        row->addWidget(new QLabel(rows[i].caption, this), 0, 0, 1, 3);
        assignButtons_[i] = toolButton(this, rows[i].assign, QStringLiteral(">"));
        *rows[i].edit = readOnlyEdit(this, rows[i].name);
        pictureButtons_[i] = toolButton(this, rows[i].picture, QStringLiteral("Show"));
        row->addWidget(assignButtons_[i], 1, 0);
        row->addWidget(*rows[i].edit, 1, 1);
        row->addWidget(pictureButtons_[i], 1, 2);
        grid->addLayout(row, 3 + i, 2, 1, 3);
    }
    grid->addWidget(label("Label12", QStringLiteral("Primary OPD's")), 6, 2, 1, 3);
    FileListBox1->setMinimumWidth(150);
}

// The mirror profiles of the folder and the one loaded.
void OPDFilesTool::buildProfileRows(QGridLayout* grid)
{
    auto* mirror = label("Label18", QStringLiteral("Mirror Optical Path Difference"));
    mirror->setStyleSheet(QStringLiteral("font-weight: bold"));
    grid->addWidget(mirror, 7, 1, 1, 4);
    Edit2 = readOnlyEdit(this, "Edit2");
    grid->addWidget(Edit2, 8, 1, 1, 4);
    FileListBox2 = list(this, "FileListBox2");
    grid->addWidget(FileListBox2, 9, 1, 3, 1);
    // Load reads the selection of FileListBox2, while Edit1 shows the profile last loaded, not the
    // one under the cursor.
    loadProfileButton_ = toolButton(this, "SpeedButton7", QStringLiteral("Load"));
    Edit1 = readOnlyEdit(this, "Edit1");
    profilePictureButton_ = toolButton(this, "SpeedButton8", QStringLiteral("Show"));
    grid->addWidget(loadProfileButton_, 9, 2);
    grid->addWidget(Edit1, 9, 3);
    grid->addWidget(profilePictureButton_, 9, 4);
    FileListBox2->setMinimumWidth(150);
}

void OPDFilesTool::connectControls()
{
    connect(DriveComboBox1, &QComboBox::activated, this, &OPDFilesTool::DriveComboBox1Change);
    // Each folder item carries its full path under kFolderRole, whatever its indented text. A
    // folder that setDirectory refuses leaves the lists as they were and is reported only when
    // problem_ is set.
    connect(DirectoryListBox1, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (!setDirectory(item->data(kFolderRole).toString()) && problem_)
            problem_(QStringLiteral("The folder \"%1\" cannot be opened.").arg(item->data(kFolderRole).toString()));
    });
    connect(FileListBox1, &QListWidget::currentRowChanged, this, &OPDFilesTool::FileListBox1Change);
    connect(FileListBox2, &QListWidget::currentRowChanged, this, &OPDFilesTool::FileListBox2Change);
    connect(assignButtons_[0], &QToolButton::clicked, this, &OPDFilesTool::BlueOPDassignbuttonClick);
    connect(assignButtons_[1], &QToolButton::clicked, this, &OPDFilesTool::GreenOPDassignbuttonClick);
    connect(assignButtons_[2], &QToolButton::clicked, this, &OPDFilesTool::RedOPDassignbuttonClick);
    // What the boxes and buttons do, in their hints.
    const char* colours[] = {"blue", "green", "red"};
    for (int i = 0; i < 3; ++i)
        SetHint(pictureButtons_[i],
                QStringLiteral("Show the %1 file's wavefront, in waves at its own wavelength (a shorter "
                               "wavelength holds more waves of the same error); ticks UseChromaticOPD")
                    .arg(QLatin1String(colours[i])));
    SetHint(UseOPDcheckbox, QStringLiteral("Every picture starts from the primary (green) file's wavefront, "
                                           "Chroma and Slice from each colour's own file; the panel shows "
                                           "while this is on"));
    SetHint(UseProfileBox, QStringLiteral("Every picture starts from the mirror profile, which replaces the "
                                          "OPD files' wavefront (the panel's terms are still added)"));
    SetHint(profilePictureButton_, QStringLiteral("Show the mirror profile's wavefront; ticks Use MirrorProfile"));
    connect(pictureButtons_[0], &QToolButton::clicked, this, &OPDFilesTool::SpeedButton4Click);
    connect(pictureButtons_[1], &QToolButton::clicked, this, &OPDFilesTool::SpeedButton5Click);
    connect(pictureButtons_[2], &QToolButton::clicked, this, &OPDFilesTool::SpeedButton6Click);
    connect(loadProfileButton_, &QToolButton::clicked, this, &OPDFilesTool::SpeedButton7Click);
    connect(profilePictureButton_, &QToolButton::clicked, this, &OPDFilesTool::SpeedButton8Click);
    // Any tick or untick, whether by hand or from picture, SpeedButton8Click, setChoices or
    // stopUsingMeasured, reaches the model and emits measuredUseChanged. toggled fires only on a
    // change, so setting a box to its current state does neither.
    connect(UseOPDcheckbox, &QCheckBox::toggled, this, [this](bool on) {
        model_.useMeasuredOpd(on);
        emit measuredUseChanged();
    });
    connect(UseProfileBox, &QCheckBox::toggled, this, [this](bool on) {
        model_.useMirrorProfile(on);
        emit measuredUseChanged();
    });
}

// Refuses an empty name, a non-folder or an unreadable folder before anything changes. The folder
// is stored absolute with "." and ".." resolved, so "/data/opd/../scans" becomes "/data/scans";
// the model gets it with native separators. In this file only the constructor passes remember
// false, so the startup folder is not written to the settings.
bool OPDFilesTool::setDirectory(const QString& folder, bool remember)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir() || !QDir(folder).isReadable())
        return false;
    directory_ = QDir::cleanPath(info.absoluteFilePath());
    model_.setOpdFolder(QDir::toNativeSeparators(directory_).toStdString());
    fillFolders();
    fillFiles(FileListBox1, QStringLiteral("*.opd"));
    fillFiles(FileListBox2, QStringLiteral("*.CSV"));
    if (remember)
        settings_.write(QStringLiteral("OPDDirectory"), directory_);
    return true;
}

void OPDFilesTool::fillFolders()
{
    DirectoryListBox1->clear();
    // The folder's ancestors from the root down, the folder itself, then its subfolders.
    QStringList chain;
    // Walks up with cdUp until it fails at the root, prepending each path, so for /a/b the chain
    // is /, /a, /a/b.
    for (QDir d(directory_);; ) {
        chain.prepend(d.absolutePath());
        if (!d.cdUp())
            break;
    }
    int depth = 0;
    for (const QString& path : chain) {
        // A root's file name is empty, so the root shows as its native path instead.
        const QString name = QDir(path).isRoot() ? QDir::toNativeSeparators(path) : QFileInfo(path).fileName();
        // Indent grows by two spaces per level: / at 0, a at 2, b at 4. depth ends at the chain
        // length, so b's subfolders get 6 spaces.
        auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + name, DirectoryListBox1);
        item->setData(kFolderRole, path);
        ++depth;
    }
    // The current row is the folder itself, the last entry of the chain.
    DirectoryListBox1->setCurrentRow(int(chain.size()) - 1);
    const QStringList subs = QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& sub : subs) {
        auto* item = new QListWidgetItem(QString(depth * 2, QLatin1Char(' ')) + sub, DirectoryListBox1);
        item->setData(kFolderRole, QDir(directory_).filePath(sub));
    }
    // The drive chooser shows the volume the folder is on.
    const int drive = DriveComboBox1->findData(QStorageInfo(directory_).rootPath());
    if (drive >= 0)
        DriveComboBox1->setCurrentIndex(drive);
}

void OPDFilesTool::fillFiles(QListWidget* list, const QString& mask)
{
    list->clear();
    // Masks match whatever the letter case of the names.
    QDir dir(directory_);
    dir.setNameFilters({mask});
    // Only readable regular files are listed, sorted by name without regard to case.
    dir.setFilter(QDir::Files | QDir::Readable);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    list->addItems(dir.entryList());
}

// The item text is the bare file name that entryList gave; the result is empty when nothing is
// selected.
QString OPDFilesTool::selectedFile(const QListWidget* list) const
{
    const QListWidgetItem* item = list->currentItem();
    return item ? item->text() : QString();
}

// activated fires on every user pick, even of the current item, so choosing the same drive again
// goes back to its root.
void OPDFilesTool::DriveComboBox1Change(int index)
{
    const QString root = DriveComboBox1->itemData(index).toString();
    if (!setDirectory(root) && problem_)
        problem_(QStringLiteral("The drive \"%1\" cannot be opened.").arg(QDir::toNativeSeparators(root)));
}

// A file that vanished since the list was filled leaves the previous header line in Edit5.
void OPDFilesTool::FileListBox1Change()
{
    const QString name = selectedFile(FileListBox1);
    if (!name.isEmpty() && QFileInfo::exists(QDir(directory_).filePath(name)))
        Edit5->setText(FirstLineOf(QDir(directory_).filePath(name)));
}

void OPDFilesTool::FileListBox2Change()
{
    const QString name = selectedFile(FileListBox2);
    if (!name.isEmpty() && QFileInfo::exists(QDir(directory_).filePath(name)))
        Edit2->setText(FirstLineOf(QDir(directory_).filePath(name)));
}

// Takes the name under the cursor, empty if none, and hands it to the model for the given channel.
// The cursor goes to the start so a long name shows its beginning. With moveDown the selection
// steps down one row, for example from row 0 after blue to row 1, ready for green; at the last row
// it stays, and red never moves it.
void OPDFilesTool::assign(QLineEdit* name, int channel, bool moveDown)
{
    name->setText(selectedFile(FileListBox1));
    name->setCursorPosition(0);
    model_.setOpdFile(channel, name->text().toStdString());
    if (moveDown && FileListBox1->currentRow() + 1 < FileListBox1->count())
        FileListBox1->setCurrentRow(FileListBox1->currentRow() + 1);
}

void OPDFilesTool::BlueOPDassignbuttonClick()
{
    assign(BlueOPDname, 1, true);
}

void OPDFilesTool::GreenOPDassignbuttonClick()
{
    assign(GreenOPDname, 2, true);
}

void OPDFilesTool::RedOPDassignbuttonClick()
{
    assign(RedOPDname, 3, false);
}

// Ticking the box goes through its toggled handler, so the model already uses the measured OPD
// when the picture is opened.
void OPDFilesTool::picture(int channel)
{
    // The picture asks for the chosen file; it and its updates show it.
    UseOPDcheckbox->setChecked(true);
    if (openWavePicture_)
        openWavePicture_(channel);
}

void OPDFilesTool::SpeedButton4Click()
{
    picture(1);
}

void OPDFilesTool::SpeedButton5Click()
{
    picture(2);
}

void OPDFilesTool::SpeedButton6Click()
{
    picture(3);
}

// Edit1 takes the name before loading, so a profile that fails still shows its name while problem_
// reports the model's message.
void OPDFilesTool::SpeedButton7Click()
{
    const QString name = selectedFile(FileListBox2);
    if (name.isEmpty()) {
        if (problem_)
            problem_(QStringLiteral("Choose a mirror profile file in the list first."));
        return;
    }
    Edit1->setText(name);
    const Status st = model_.loadMirrorProfile(QDir::toNativeSeparators(QDir(directory_).filePath(name)).toStdString());
    if (!st && problem_)
        problem_(QString::fromStdString(st.message));
}

// Ticking UseProfileBox first switches the model to the profile before the picture for channel 0
// is requested.
void OPDFilesTool::SpeedButton8Click()
{
    UseProfileBox->setChecked(true);
    if (openWavePicture_)
        openWavePicture_(0);
}

// File names come from the model's state, as setOpdFile or setOpdFiles last gave them; the two
// switches come from the boxes.
OPDFilesTool::Choices OPDFilesTool::choices() const
{
    Choices c;
    c.folder = directory_;
    c.green = QString::fromStdString(state_.GreenOpdFile);
    c.blue = QString::fromStdString(state_.BlueOpdFile);
    c.red = QString::fromStdString(state_.RedOpdFile);
    c.profile = QString::fromStdString(state_.MirrorProfileFile);
    c.useOpd = UseOPDcheckbox->isChecked();
    c.useProfile = UseProfileBox->isChecked();
    return c;
}

// An empty folder keeps the current one, and a folder that setDirectory refuses is skipped without
// a message. The names are shown and passed on as given. The boxes are set last, after the files
// and profile are in place, and setting them may emit measuredUseChanged.
void OPDFilesTool::setChoices(const Choices& c)
{
    if (!c.folder.isEmpty())
        setDirectory(c.folder);
    for (auto [edit, name] : {std::pair{GreenOPDname, c.green}, std::pair{BlueOPDname, c.blue},
                              std::pair{RedOPDname, c.red}}) {
        edit->setText(name);
        edit->setCursorPosition(0);
    }
    // Another file set: the channel last loaded is read again.
    model_.setOpdFiles(c.blue.toStdString(), c.green.toStdString(), c.red.toStdString());
    // Only the file name shows, so "/scopes/mirror.csv" shows as "mirror.csv"; an empty profile
    // clears the model's profile without any report.
    Edit1->setText(QFileInfo(c.profile).fileName());
    if (c.profile.isEmpty()) {
        model_.loadMirrorProfile(std::string());
    } else {
        const Status st = model_.loadMirrorProfile(c.profile.toStdString());
        if (!st && problem_)
            problem_(QString::fromStdString(st.message));
    }
    UseOPDcheckbox->setChecked(c.useOpd);
    UseProfileBox->setChecked(c.useProfile);
}

bool OPDFilesTool::usesMeasuredWavefront() const
{
    return UseOPDcheckbox->isChecked();
}

bool OPDFilesTool::usesMirrorProfile() const
{
    return UseProfileBox->isChecked();
}

// Each untick goes through its toggled handler, so the model is told and measuredUseChanged is
// emitted for each box that was on.
void OPDFilesTool::stopUsingMeasured()
{
    UseOPDcheckbox->setChecked(false);
    UseProfileBox->setChecked(false);
}

} // namespace qm
