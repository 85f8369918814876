#pragma once
// The save dialog of pictures: JPEG (the default), BMP, TIFF (written as .TIF)
// or PNG, and FITS data when the window has a data plane; a failure is shown
// with its reason. A known extension typed with the name decides the format;
// the chosen filter only supplies a missing one.

#include "engine/simstate.h"
#include "imagefiles/imagefiles.h"

#include <QImage>

#include <functional>
#include <string>

class QWidget;

namespace qm {

// What a save writes: the format (or FITS data) and the file's name.
struct SaveTarget {
    bool fits = false;
    PictureFormat format = PictureFormat::Jpeg;
    std::string name;
};
// For the name as typed and the dialog's filter (0 JPEG, 1 BMP, 2 TIFF, 3 PNG,
// 4 FITS data): a name ending in .jpg, .jpeg, .bmp, .tif, .tiff, .png (or
// .fits, .fit when fitsAllowed) is written in that format under that name;
// any other name gets the filter's format and its extension added (".TIF"
// for TIFF).
SaveTarget ChooseSaveTarget(const std::string& typed, int filter, bool fitsAllowed);

// Returns false when the dialog was cancelled or the save failed.
// saveData, when given, writes the window's data plane as FITS under a name;
// labelled, when given, is the picture with its words, offered as one more
// filter ("PNG with the words on the picture").
bool SavePicture(QWidget* parent, const QImage& picture,
                 const std::function<Status(const std::string&)>& saveData = {}, const QImage& labelled = {});

} // namespace qm
