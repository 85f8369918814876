#pragma once
// The telescope panel docked at the left of the main window: every telescope
// and aberration control, their couplings, and the telescope list. Each control
// writes its value through the telescope model as soon as it changes; nothing
// is computed here. The list's names and parameters are the model's; the list
// box only shows them.

#include "engine/telescopemodel.h"

#include <QWidget>

#include <vector>

class QGridLayout;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace qm {

class TelescopePanel : public QWidget {
    Q_OBJECT
public:
    // Replaces the whole list (the names as given, selecting `selected`, 1-based).
    void replaceScopes(const std::vector<NamedTelescope>& scopes, int selected);

    static constexpr int kMaxScopes = TelescopeModel::kMaxTelescopes;

    explicit TelescopePanel(TelescopeModel& model, QWidget* parent = nullptr);

    // Adds a copy of the selected telescope, named as typed in the list's box
    // (else "Scope N"), and selects it.
    void AddscopeButtonClick();
    // The selected telescope takes the name typed in the list's box; false
    // when no new name is typed.
    bool renameScope();
    // Removes the selected telescope and selects its neighbour; false (and
    // nothing changed) for the last one left.
    bool removeScope();
    void SelectScope(int n);
    // Shows telescope n as selected in the list without loading it.
    void markSelected(int n);
    QString scopeName(int n) const;

    // Side of a new picture chosen in "Default ImageSize".
    int imageSizeChoice() const;
    int newImageSize() const;

    // Shows the misalignment read-outs of the last synthesis.
    void showMisalignment();

    bool SpinEchoGuard = false;
    bool FocusMetricGuard = false;

signals:
    void measuredOffRequested();
    // The transform size changed and the pupil was synthesised again: the image
    // windows of the selected telescope must recompute.
    void fftSizeChanged();
    void calculateAllRequested();
    // The user changed a telescope or the list (not a selection, not a file
    // read into it).
    void edited();
    // Telescope n left the list; those after it moved up by one.
    void scopeRemoved(int n);
    // A new telescope was added; the list now holds count telescopes.
    void scopeAdded(int count);

private:
    QGridLayout* buildScopeList();
    void connectControls();
    void buildTelescopeTab(QWidget* tab);
    void buildAdditionalTab(QWidget* tab);
    void storeParam(int index, double value, bool setsEnabled);
    // The list box shows the model's names, the selected one current.
    void showList();
    // After a change of the selected telescope: the read-outs follow and a
    // real change by the user is announced.
    void afterEdit(bool changed);
    // The aperture box marked (and its hint) when the aperture lies outside
    // what the resolution images well.
    void markApertureRange();
    double focusFactor() const;

    void ResolutionSpinChange(double r);
    void ApertureSpinChange(int aperture);
    void FocusControlChange(double focus);
    void TrackBar1Change(int position);
    void FocusmetricChange(double mm);
    void FocalRatioChange(double f);
    void ComboBox1Change(int index);

    TelescopeModel& model_;
    const SimState& s_;
    bool selecting_ = false;

public:
    QDoubleSpinBox* ResolutionSpin;
    QComboBox* ComboBox1;
    // Shown while a measured wavefront or mirror profile takes part in every
    // picture: what is used, and a button that turns it off.
    QLabel* MeasuredLabel;
    QPushButton* MeasuredOffButton;
    void showMeasured(const QString& what);
    // The aperture (mm) and resolution (pixels per arc-second) boxes.
    void setAperture(int mm);
    int aperture() const;
    double resolution() const;
    // The misalignment boxes (mm).
    void setMisalignment(double x, double y);
    double xShift() const;
    double yShift() const;
    // The eyepiece read-out of the active picture.
    void showEyepiece(const QString& millimetres);
    QComboBox* Scopes;
    QPushButton* AddscopeButton;
    QPushButton* RenameScopeButton;
    QPushButton* RemoveScopeButton;
    QPushButton* AllScopeButton;
    QLabel* MaxApertureLabel;
    QSpinBox* ApertureSpin;
    QLineEdit* EyepieceFL;
    QDoubleSpinBox* ObstructionSpin;
    QDoubleSpinBox* FocalRatio;
    QDoubleSpinBox* FocusControl;
    QSlider* TrackBar1;
    QDoubleSpinBox* Focusmetric;
    QDoubleSpinBox* ComaControl;
    QSpinBox* ComaAngle;
    QDoubleSpinBox* AstigControl;
    QSpinBox* AstigAngle;
    QDoubleSpinBox* LSAControl;
    QDoubleSpinBox* HSAControl;
    QDoubleSpinBox* PinchControl;
    QSpinBox* PinchAngle;
    QDoubleSpinBox* TubeControl;
    QDoubleSpinBox* TubeRadius;
    QDoubleSpinBox* TurbulenceSpin;
    QDoubleSpinBox* XShift;
    QDoubleSpinBox* YShift;
    QLabel* Label21;
    QLabel* Label22;
    QButtonGroup* Imagesize;
};

} // namespace qm
