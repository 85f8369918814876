#pragma once
// Compare: two pictures side by side on one brightness scale, each with its
// caption: two telescopes (the user's and the same made perfect, say), or
// one telescope at two focus settings. Save writes both, captioned, as one
// picture.
#include "pictures/comparepictures.h"

#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace qm {

class CompareWindow : public QWidget {
    Q_OBJECT
public:
    // inputs: the program's engine state, read (never written) for the Zernike
    // set, wavefront files and panel settings each side starts from.
    explicit CompareWindow(const SimState& inputs, QWidget* parent = nullptr);
    ~CompareWindow() override;

    // The telescopes to choose from, and the one each side starts with: the
    // left the current one, the right the same with perfect optics.
    void setTelescopes(const std::vector<NamedTelescope>& scopes, int current);

    // Computes both sides and shows them; false, with the reason shown, when
    // the engine refused.
    bool compare();
    const ComparedPictures& compared() const { return compared_; }
    const QImage& sheet() const { return sheet_; }

    QComboBox* KindBox;
    QComboBox* SizeBox;
    QComboBox* ScopeBoxes[2];
    QCheckBox* PerfectBoxes[2];
    QDoubleSpinBox* FocusBoxes[2];
    QPushButton* CompareButton;
    QPushButton* SaveButton;
    QLabel* Sheet;
    QLabel* StatusLine;

private:
    void kindChanged();
    const SimState& inputs_;
    std::unique_ptr<SimState> scratch_;
    std::vector<NamedTelescope> scopes_;
    ComparedPictures compared_;
    QImage sheet_;
};

} // namespace qm
