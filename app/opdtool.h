#pragma once
// The OPD files tool: browses a folder for measured wavefronts (*.opd) and
// mirror profiles (*.csv, any letter case), shows the first line of the file
// under the cursor, assigns OPD files to the blue, green and red channels,
// loads a profile, and opens wavefront pictures made with that data.

#include "engine/telescopemodel.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace qm {

class SettingsStore;

class OPDFilesTool : public QWidget {
    Q_OBJECT
public:
    // openWavePicture(channel) opens a "wave" picture of the current settings
    // (the Wavefront command) showing that colour's file (0 the primary one);
    // problem shows a message to the user.
    OPDFilesTool(TelescopeModel& model, SettingsStore& settings, std::function<void(int)> openWavePicture,
                 std::function<void(const QString&)> problem, QWidget* parent = nullptr);

    // The OPD folder. setDirectory is the folder chooser's change: both lists
    // follow and the settings remember it. A folder that does not exist is
    // refused (false) and nothing changes.
    QString directory() const { return directory_; }
    bool setDirectory(const QString& folder, bool remember = true);

    void DriveComboBox1Change(int index);
    void FileListBox1Change();
    void FileListBox2Change();
    void BlueOPDassignbuttonClick();
    void GreenOPDassignbuttonClick();
    void RedOPDassignbuttonClick();
    void SpeedButton4Click();   // blue picture
    void SpeedButton5Click();   // green picture
    void SpeedButton6Click();   // red picture
    void SpeedButton7Click();   // load the profile
    void SpeedButton8Click();   // profile picture

    // The measured-wavefront choices as a telescope file keeps them, and
    // setting them (a profile that cannot be read is reported, the others
    // still set). The folder is taken only when it exists.
    struct Choices {
        QString folder, green, blue, red, profile;
        bool useOpd = false, useProfile = false;
    };
    Choices choices() const;
    void setChoices(const Choices& c);
    // Whether the measured wavefront and the mirror profile take part in
    // every picture; stopUsingMeasured turns both off.
    bool usesMeasuredWavefront() const;
    bool usesMirrorProfile() const;
    void stopUsingMeasured();

signals:
    // The measured wavefront or the mirror profile was switched on or off.
    void measuredUseChanged();

public:
    QComboBox* DriveComboBox1;
    QListWidget* DirectoryListBox1;
    QListWidget* FileListBox1;
    QListWidget* FileListBox2;
    QCheckBox* UseOPDcheckbox;
    QCheckBox* UseProfileBox;
    QLineEdit* Edit5;
    QLineEdit* Edit2;
    QLineEdit* Edit1;
    QLineEdit* BlueOPDname;
    QLineEdit* GreenOPDname;
    QLineEdit* RedOPDname;

private:
    QToolButton* assignButtons_[3] = {};    // blue, green, red: take the chosen file
    QToolButton* pictureButtons_[3] = {};   // blue, green, red: show the file's wavefront
    QToolButton* loadProfileButton_ = nullptr;
    QToolButton* profilePictureButton_ = nullptr;

    void buildFolderColumn(QGridLayout* grid);
    void buildOpdRows(QGridLayout* grid);
    void buildProfileRows(QGridLayout* grid);
    void connectControls();
    QLabel* label(const char* name, const QString& text);
    void fillFolders();
    void fillFiles(QListWidget* list, const QString& mask);
    QString selectedFile(const QListWidget* list) const;
    void assign(QLineEdit* name, int channel, bool moveDown);
    void picture(int channel);

    TelescopeModel& model_;
    const SimState& state_;
    SettingsStore& settings_;
    std::function<void(int)> openWavePicture_;
    std::function<void(const QString&)> problem_;
    QString directory_;
};

// The first line of a file as the header previews show it: at most 512
// characters, and nothing for a file that is missing or not a regular file.
QString FirstLineOf(const QString& path);

} // namespace qm
