#pragma once
// Analyse Star Photo: the telescope's aberrations read from photos of a
// defocused star. The user names the photos (intra-focal, extra-focal or
// both), the telescope and the camera; the fit runs off the user-interface
// thread with its progress and Cancel; the window then shows the photo, the
// fitted model and the residual, the radial profiles, the terms with their
// uncertainties, RMS, P-V and Strehl, and the diagnosis. "Use as Telescope"
// hands the fitted telescope to the main window; "Save Report" writes the
// report picture and the figures as JSON.
#include "starphoto/analysis.h"

#include <QWidget>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTextEdit;
class QThread;

namespace qm {

class LegendPlot;

class StarPhotoWindow : public QWidget {
    Q_OBJECT
public:
    // settings, when given, keeps the camera's numbers and the photos' folder
    // from one fit to the next run of the program.
    explicit StarPhotoWindow(class SettingsStore* settings = nullptr, QWidget* parent = nullptr);
    ~StarPhotoWindow() override;

    // The telescope the numbers start from (the panel's selected one).
    void setTelescope(double apertureMm, double focalLengthMm, double obstructionPct);

    // What the boxes say, as a request.
    StarTestRequest request() const;

    // Starts the fit (false, with the reason shown, when the boxes say no
    // photo); its end shows the reading or the refusal.
    bool startFit();
    bool fitting() const { return thread_ != nullptr; }
    void cancelFit();
    // The last reading, if a fit succeeded.
    const StarTestReading* reading() const { return reading_.get(); }
    // Writes the report picture to path and the figures beside it (.json);
    // false, with the reason shown, when it cannot.
    bool saveReport(const QString& path);

    QLineEdit* IntraFiles;
    QLineEdit* ExtraFiles;
    QDoubleSpinBox* ApertureSpin;
    QDoubleSpinBox* FocalLengthSpin;
    QDoubleSpinBox* ObstructionSpin;
    QDoubleSpinBox* PixelSizeSpin;
    QSpinBox* BinningSpin;
    QDoubleSpinBox* WavelengthSpin;
    QDoubleSpinBox* GainSpin;
    QComboBox* TermsBox;
    QComboBox* ChannelBox;
    QCheckBox* FlipXBox;
    QCheckBox* FlipYBox;
    QDoubleSpinBox* RotateSpin;
    QPushButton* FitButton;
    QPushButton* CancelButton;
    QProgressBar* Progress;
    QLabel* StatusLine;
    QLabel* Pictures;
    LegendPlot* Profile;
    QTableWidget* Terms;
    QLabel* Summary;
    QTextEdit* DiagnosisText;
    QPushButton* UseButton;
    QPushButton* SaveButton;

signals:
    // The user asked for the fitted telescope in the telescope list.
    void useAsTelescope(const qm::FittedTelescope& telescope, const QString& name);
    // A fit ended: with a reading, or refused or cancelled (the reason shown).
    void fitFinished(bool ok);

private:
    QWidget* buildPhotoGroup();
    QWidget* buildCameraGroup();
    QWidget* buildFitGroup();
    QWidget* buildInputs();
    QWidget* buildResults();
    void browse(QLineEdit* target, const QString& caption);
    void finish(Status st, std::shared_ptr<StarTestReading> reading);
    void showReading(const StarTestReading& r);
    // The parts of a reading: photo / model / residual rows, radial profiles,
    // the terms, and the figures with the diagnosis.
    void showPictures(const StarTestReading& r);
    void showProfiles(const StarTestReading& r);
    void showTerms(const StarTestReading& r);
    void showSummary(const StarTestReading& r);
    void showProblem(const QString& message);

    void remember() const;

    class SettingsStore* settings_ = nullptr;
    QThread* thread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::unique_ptr<StarTestReading> reading_;
    QString lastFolder_;
};

} // namespace qm
