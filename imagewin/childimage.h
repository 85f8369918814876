#pragma once
// TMDIImage: one computed picture in a child window of the main frame. It
// knows its kind, keeps the parameters that made it, the picture on show and an
// unadjusted copy, its colour levels and the figures of its last star. What
// differs between kinds is read from the kind's row (imagekinds.h); the
// computing is the headless picture request (picturerequest.h).

#include "engine/simstate.h"
#include "imagewin/imagehost.h"
#include "pictures/imagekinds.h"
#include "pictures/picturerequest.h"
#include "pictures/pictures.h"
#include "pictures/printpage.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QDoubleSpinBox;
class QLabel;
class QScrollBar;
class QSlider;
class QTimer;
class QToolButton;

namespace qm {

class TMDIImage : public QWidget {
    Q_OBJECT
public:
    // Runs the creation sequence for the kind: sizes itself and computes the picture.
    // opdChannel: the measured-data file a wave picture shows (0 the primary one,
    // 1 blue, 2 green, 3 red), kept for its updates.
    TMDIImage(PictureKind kind, const ImageWindowLinks& links, int opdChannel = 0, QWidget* parent = nullptr);

    // Recomputes the picture for the window's kind with the current telescope.
    void UpdateImage();
    // Save Image: the picture on show, or the data plane as FITS.
    void savePicture();
    // Rebuilds the shown picture from the unadjusted copy with the tool's levels.
    void ApplyColourBalance();
    // Pushes this window's telescope, levels and curves back into the main window.
    void FormActivate();
    // The zoom bar moved: eyepiece, caption, dimming, and the picture redrawn.
    void ZoomChange();
    // The window's data plane as FITS (the "FITS data" choice of Save Image):
    // what the kind's traits name, the unit-sum PSF or the wavefront.
    Status saveData(const std::string& path) const;
    // The picture with what it shows as text: caption, kind, wavelength,
    // every telescope parameter, the program's version.
    QImage withTelescopeText(QImage picture) const;
    // Every telescope parameter as "keyword=value" ("(off)" after a switched-off term).
    QStringList telescopeText() const;
    // The picture with its caption, figures and telescope, for a printed page.
    PicturePage printPage() const;
    // The caption as the window's frame shows it.
    QString windowCaption() const;
    // Measuring on planet pictures, at picture coordinates.
    void DisplayImageMouseMove(int x, int y);
    void DisplayImageDblClick(int x, int y);
    float zoomFactor() const;

    // --- record -----------------------------------------------------------------
    const PictureKind Kind;
    int ScopeNumber = 0;
    QString FileName;
    int ImageSize = 256;
    const int OpdChannel;
    ParamTable ParamsSnapshot{};
    // The colour sliders last applied to this window (channel switches are the tool's).
    ColourLevels Levels;
    bool Dimming = false;
    std::unique_ptr<Plane> PsfPlane;
    double PsfPeak = 0.0;
    int PsfSampleCount = 0;
    MtfCurves mtfCurves;
    bool MtfComputed = false;

    const KindTraits& traits() const { return TraitsOf(Kind); }
    const QImage& displayImage() const { return displayImage_; }
    const QImage& spareImage() const { return spareImage_; }
    // Outcome of the last computation; a refusal leaves a black picture.
    const Status& lastStatus() const { return lastStatus_; }
    // What the last computation had to say about its picture.
    const std::vector<std::string>& lastNotes() const { return lastNotes_; }
    QString caption() const;

    // Size of the client area for a picture of w x h: the picture sits at
    // (32, 23), right of the tool column and under the control row.
    static QSize clientSizeFor(int w, int h) { return {w + 32, h + 23}; }
    // The strip under a picture whose information line goes below it.
    static constexpr int kLineBelow = 30;

signals:
    void captionChanged(const QString& caption);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildPictureArea();
    void buildSpeedBar();
    void connectControls();
    void setUpForKind();
    void recompute(PicturePhase phase);
    void recordStar(const StarFigures& figures);
    void layoutFor(int pictureWidth, int pictureHeight);
    void showPicture();
    void showNotes();
    // The information line: these lines, its backing as wide as the longest.
    void showInfoLines(const QStringList& lines);
    void logEnd(qint64 startMs);
    void eyepieceReadout();
    // Live seeing: a fresh turbulence screen and a new picture about 20 times
    // a second while the Live button is down (star and intra windows).
    void LiveButtonToggled(bool on);
    // The wavefront's Zernike fit in a small window, with saving it as a list
    // and the wavefront as a .wft (wavefront maps).
    void showWavefrontExport();
    void liveFrame();

    ImageWindowLinks links_;
    QImage displayImage_;
    QImage spareImage_;
    PictureLight light_;   // the picture's light over its whole field, for zooming out
    double eyepieceShown_ = -1.0;   // the eyepiece read-out last shown in the spin box
    Status lastStatus_;
    std::vector<std::string> lastNotes_;
    QString kindLabel_;   // the kind's own part of the information line
    int infoRoom_ = 248;
    QString resolutionNote_;   // a planet's resolution: from its name, held to the range  // the information line's widest (it wraps beyond)

    QLabel* DisplayImage_ = nullptr;
    QLabel* TelescopeLabel_ = nullptr;
    QScrollBar* Zoom_ = nullptr;
    QDoubleSpinBox* ImageSpinControl_ = nullptr;
    QSlider* RxSlider1_ = nullptr;
    QWidget* SpeedBar1_ = nullptr;
    QToolButton* UpdateButton_ = nullptr;
    QToolButton* SaveImageButton_ = nullptr;
    QToolButton* LRGBControlbutton_ = nullptr;
    QToolButton* DoubleStarTableButton_ = nullptr;
    QToolButton* LiveButton_ = nullptr;
    QToolButton* WavefrontButton_ = nullptr;
    // The kind's own controls (the Ronchi grating, the Foucault knife).
    std::array<QDoubleSpinBox*, kMaxKindControls> controlBoxes_{};
    std::shared_ptr<const PictureResult::WavefrontExport> wavefront_;
    QTimer* liveTimer_ = nullptr;
    bool live_ = false;            // a live frame is being made: its notes are not logged
    int liveFrames_ = 0;           // frames since liveSince_
    qint64 liveSince_ = 0;
    QString liveRate_;             // "Live: 19.6 frames/s"
    double defocusComputed_ = -1e300;   // the pair's defocus at its last computation
    bool spinEcho_ = false;
    // A computation that lets events run is under way; a close waits for it.
    bool computing_ = false;
    bool closeWhenDone_ = false;
    bool stopAsked_ = false;   // Escape (or a close) during a computation: stop it at its next step
    double planetResolution_ = 10.0;   // the view's rendering resolution (quil)
    double pictureScale_ = 1.0;        // a picture file shown smaller than it is (planet)
    // The picture's data plane, for saving as FITS.
    PictureData data_;

    void invertCross(int x, int y);
    void invertMark(int x, int y);
    void labelDistance();
};

// Milliseconds since midnight, as the log's elapsed times are measured.
qint64 TimeOfDayMs();

} // namespace qm
