/*
 * Runs the picture save dialog and turns its answer into a write. The filter list is built in the
 * order ChooseSaveTarget indexes it, and the chosen file's folder is remembered under "pictures"
 * for the next dialog. ChooseSaveTarget then decides the format and final name before either the
 * data callback or WritePicture writes. A failed write is shown in a warning box and gives false.
 */
#include "widgets/savepicture.h"
#include "widgets/filefolders.h"

#include "imagefiles/imagefiles.h"

#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>
#include <filesystem>

namespace qm {

SaveTarget ChooseSaveTarget(const std::string& typed, int filter, bool fitsAllowed)
{
    SaveTarget t;
    t.name = typed;
    std::string ext = std::filesystem::path(typed).extension().string();
    // Lowercases ASCII letters only, so ".FITS" and ".Fit" pass the test below.
    for (char& c : ext)
        c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (fitsAllowed && (ext == ".fits" || ext == ".fit")) {
        t.fits = true;
        return t;
    }
    if (const auto f = FormatForName(typed)) {
        t.format = *f;
        return t;
    }
    static const PictureFormat formats[] = {PictureFormat::Jpeg, PictureFormat::Bmp, PictureFormat::Tiff,
                                            PictureFormat::Png};
    static const char* const suffixes[] = {".jpg", ".bmp", ".TIF", ".png", ".fits"};
    // An out-of-range filter falls to the nearest end; without FITS the top is 3, so filter 4
    // means FITS only when fitsAllowed. For example, "m31" with filter 2 becomes Tiff named
    // "m31.TIF".
    filter = std::clamp(filter, 0, fitsAllowed ? 4 : 3);
    t.fits = filter == 4;
    if (!t.fits)
        t.format = formats[filter];
    t.name += suffixes[filter];
    return t;
}

bool SavePicture(QWidget* parent, const QImage& picture, const std::function<Status(const std::string&)>& saveData,
                 const QImage& labelled)
{
    QStringList filters = {QStringLiteral("Jpeg (*.jpg)"), QStringLiteral("BMP (*.bmp)"),
                           QStringLiteral("TIFF (*.tiff)"), QStringLiteral("PNG (*.png)")};
    if (saveData)
        filters << QStringLiteral("FITS data (*.fits)");
    const QString withWords = QStringLiteral("PNG with the words on the picture (*.png)");
    if (!labelled.isNull())
        filters << withWords;
    QFileDialog dialog(parent, QStringLiteral("Save Image"));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    if (!DialogFolder(QStringLiteral("pictures")).isEmpty())
        dialog.setDirectory(DialogFolder(QStringLiteral("pictures")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // Remembered before writing, so the folder is kept even when the save then fails.
    RememberDialogFile(QStringLiteral("pictures"), dialog.selectedFiles().first());
    const bool words = !labelled.isNull() && dialog.selectedNameFilter() == withWords;
    // The words filter comes after FITS in the list, so it is mapped straight to 3 (PNG); a filter
    // not found gives -1, which is taken as 0 (JPEG).
    const int chosen = words ? 3 : std::max(0, int(filters.indexOf(dialog.selectedNameFilter())));
    const SaveTarget t = ChooseSaveTarget(dialog.selectedFiles().first().toStdString(), chosen, bool(saveData));
    const Status st = t.fits ? saveData(t.name) : WritePicture(words ? labelled : picture, t.name, t.format);
    if (!st) {
        QMessageBox::warning(parent, QStringLiteral("Save Image"), QString::fromStdString(st.message));
        return false;
    }
    return true;
}

} // namespace qm
