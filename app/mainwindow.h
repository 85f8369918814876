#pragma once
// TMainForm: the frame of the program. An MDI area for the pictures and the
// analysis windows, the tool bar of image commands, the telescope panel docked
// at the left and the tool windows. The one simulation state of the run is
// owned by main() and outlives the frame and every panel that holds it.

#include "analysis/mtfwindow.h"
#include "analysis/psfwindow.h"
#include "app/settingsstore.h"
#include "engine/telescopemodel.h"
#include "imagewin/imagehost.h"
#include "pictures/imagekinds.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QTextBrowser;
class QToolBar;
class QToolButton;

namespace qm {

class CalibrationTool;
class DoubleStarTool;
class OPDFilesTool;
class TD3Wave;
class TSliceForm;
class ImageSettingTool;
class TelescopePanel;
class TMDIImage;
class ToolPlacement;

class TMainForm : public QMainWindow,
                  public ScopeList,
                  public ColourTool,
                  public PlotWindows,
                  public FrameServices,
                  public DoubleStarInputs {
    Q_OBJECT
public:
    // The settings store is the user's own unless one is given (tests).
    explicit TMainForm(SimState& state, std::unique_ptr<SettingsStore> settings = nullptr,
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    // --- image commands -------------------------------------------------------------
    void StarImageButtonClick();
    void RxSpeedButton2Click();    // Intra/Extra
    void RxSpeedButton3Click();    // Chroma
    void RxSpeedButton1Click();    // Double
    void PlanetImageButtonClick();
    void AllScopeButtonClick();    // Calculate all
    void PointAtClick();           // update of the active image
    void RxSpeedButton5Click();    // MTF
    void RxSpeedButton7Click();    // PSF/EE
    void RxSpeedButton4Click();    // monitor calibration
    void CallChromaticControlClick();
    void RxSpeedButton8Click();    // Slice
    void N3dWavefront1Click();     // 3d Wavefront
    void RxSpeedButton6Click();    // OPD files tool
    void UpdateMenuItems();

    // --- the program's shared state ----------------------------------------------------
    SimState& Sim() { return state_; }
    TelescopeModel& model() { return model_; }
    TelescopePanel* telescopePanel() const { return panel_; }
    CalibrationTool* calibrationTool() const { return calibration_; }
    ImageSettingTool* imageSettingTool() const { return colorTool_; }
    QMdiArea* mdiArea() const { return mdi_; }
    QPlainTextEdit* logMemo() const { return LogMemo_; }
    TMTFForm* mtfForm() const { return mtf_; }
    TPSFFORM* psfForm() const { return psf_; }
    QDockWidget* aboutWindow() const { return AboutWindow_; }
    TMDIImage* activeImage() const;

    // Which analysis windows are open, and the calibrated plot size: read
    // here, kept by the frame.
    const bool& MtfFormOpen = mtfFormOpen_;
    const bool& PsfFormOpen = psfFormOpen_;
    const bool& D3WaveOpen = d3WaveOpen_;
    const bool& SliceFormOpen = sliceFormOpen_;
    const bool& ChromaControlsOpen = chromaControlsOpen_;
    const int& MtfToolWidth = mtfToolWidth_;
    const int& MtfToolHeight = mtfToolHeight_;

    // --- what the image windows use ------------------------------------------------------
    ImageWindowLinks imageLinks() { return {state_, *this, *this, *this, *this, *this}; }
    int newImageSize() const override;
    int currentScope() const override;
    QString scopeName(int number) const override;
    ParamTable scopeParams(int number) const override;
    void nextSeeingMoment() override;
    void setEngineLogQuiet(bool quiet) override;
    void selectScope(int number) override;
    void markScopeSelected(int number) override;
    QPoint nextWindowPosition() const override { return {NextWindowLeft, NextWindowTop}; }
    void setNextWindowPosition(QPoint p) override;
    void log(const QString& line) override;
    void reportProblem(const QString& message) override;
    bool prepareUpdate() override;
    void showEyepiece(const QString& millimetres) override;
    ColourLevels colourLevels() const override;
    void showColourLevels(const ColourLevels& levels, bool dimming) override;
    void setDimmingChecked(bool on) override;
    void showColourTool() override;
    void setLuminosityLevel(int position) override;
    bool psfFormOpen() const override { return psfFormOpen_; }
    bool mtfFormOpen() const override { return mtfFormOpen_; }
    void fillPsfWindows(const Plane& plane, float peak, int sampleCount) override;
    void fillMtfWindows(const MtfCurves& curves, bool checkUndersampling) override;
    void fillMtfChannel(int pass, int wavelength, const MtfCurves& curves) override;
    void refreshWave3d() override;
    void showProgress(int done, int total) override;
    QString planetFile() const override { return PlanetFile; }
    void openPlanetView(const QString& file, double resolution) override;
    double planetResolution() const override { return PlanetResolution; }
    Measurement& measurement() override { return measurement_; }
    // Opens a planet picture file as a "planet" window (the Planet command after its dialog).
    void openPlanetFile(const QString& file);
    double separation() const override;
    int positionAngle() const override;
    DoubleStarView doubleStarView() const override;
    double magnitudeA() const override;
    double magnitudeB() const override;
    void showDoubleStarTool(QWidget* imageWindow) override;
    DoubleStarTool* doubleStarTool() const { return doubleStars_; }
    OPDFilesTool* opdFilesTool() const { return opdFiles_; }
    QDockWidget* opdFilesWindow() const { return OPDFilesTool_; }
    class ZernikeTool* zernikeTool() const { return zernike_; }
    QDockWidget* zernikeWindow() const { return ZernikeTool_; }
    TSliceForm* sliceForm() const;
    TD3Wave* wave3dForm() const;
    // A computation that lets events run is under way: commands wait.
    bool busy() const { return busy_; }

    // --- telescope files and help ------------------------------------------------------
    // Opens a telescope file into the list (false, with a message and nothing
    // changed, when it cannot be read); writes the list to a file.
    bool openTelescopeFile(const QString& path);
    bool writeTelescopeFile(const QString& path);
    // The file the list came from or was last saved to.
    QString telescopeFile() const { return telescopeFile_; }
    // The telescopes changed since they were opened or saved: the title
    // shows a mark, and quitting asks to save them.
    bool telescopesModified() const { return telescopesModified_; }
    void setTelescopesModified(bool modified);
    // What quitting with changed telescopes asks (Save, Discard or Cancel);
    // tests answer in place of the user.
    void setSaveQuestion(std::function<int()> ask) { saveQuestion_ = std::move(ask); }
    QStringList recentTelescopeFiles() const;
    // The user guide at one of its pages ("index.html", "shortcuts.html").
    void showGuide(const QString& page = QStringLiteral("index.html"));
    QDockWidget* guideWindow() const { return GuideWindow_; }

    // --- reading a star test ------------------------------------------------------------
    // Opens (or brings up) the star-photo analysis, its numbers from the
    // selected telescope when it is new.
    class StarPhotoWindow* openStarPhotoWindow();
    // Tools > Compare Pictures: the window, its telescope list brought up to date.
    class CompareWindow* openCompareWindow();
    // File > Print: the active picture's page through the print dialog.
    void printActivePicture();
    // File > Export PDF: the same page as a PDF file (path empty: ask for it);
    // false with the reason shown when nothing was written.
    bool exportActivePdf(QString path = {});
    class StarPhotoWindow* starPhotoWindow() const { return starPhoto_; }
    // Adds the fitted telescope to the list and selects it: its parameters,
    // its Zernike set in place of the panel's terms, its misalignment.
    void useFittedTelescope(const struct FittedTelescope& telescope, const QString& name);

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void FormCreate();
    void buildToolBar();
    void buildMenus();
    void buildFileMenu();
    void buildToolsMenu();
    void buildWindowMenu();
    void buildHelpMenu();
    void buildToolWindows();
    void buildPanelAndImageSetting();
    void buildIntroWindow();
    void buildCalibrationAndLog();
    void buildOpdTool();
    void buildZernikeTool();
    void buildDoubleStarTool();
    void buildProgressAndGuide();
    void readSettings();
    // opdChannel: the measured-data file a wave picture shows (0 the primary one).
    void imageCommand(PictureKind kind, int opdChannel = 0);
    // A kind's tool-bar button or menu item.
    void openKind(PictureKind kind);
    void placeBeside();
    TMDIImage* CreateImageWindow(PictureKind kind, int opdChannel = 0);
    void leaveShortcutsToMenus(class QMdiSubWindow* sub);
    // The picture the MTF and PSF windows show when they open: the active
    // one if it is a star, else the star picture last in front.
    TMDIImage* starForPlots() const;
    // Opens an analysis window unless openFlag says one is open; the flag stays
    // set until its sub-window goes. Returns the new sub-window, or null.
    QMdiSubWindow* openOnce(bool& openFlag, const std::function<QWidget*()>& make,
                            const char* subWindowName, Qt::WindowFlags flags = {});
    // Plot windows stand in a column at the right edge of the picture area;
    // pictures are placed left of it.
    void placePlotWindow(QMdiSubWindow* sub);
    int plotColumnWidth() const;
    void subWindowActivated(QMdiSubWindow* sub);
    // Runs a rearrangement of the sub-windows; sizes it sets are not the user's.
    void arrange(const std::function<void()>& how);
    void cascade();
    void LRGBChange();
    void CheckBox1Click(bool on);
    // Recomputes the current telescope's pictures, last opened first; with
    // withWave3d the 3-D wavefront windows are refreshed in the same visit.
    void updateImagesOfCurrentScope(bool withWave3d = false);
    void doubleStarCellClicked(int row, int column);

    SimState& state_;
    // The telescopes and settings: every edit of the state's inputs goes through it.
    TelescopeModel model_{state_};
    bool engineLogQuiet_ = false;
    std::unique_ptr<SettingsStore> settings_;
    // The kind of the next picture and its file, set by the image commands.
    PictureKind ImageKind = PictureKind::Star;
    QString PlanetFile;
    double PlanetResolution = 10.0;
    int NextWindowLeft = 0;
    int NextWindowTop = 0;
    bool mtfFormOpen_ = false;
    bool psfFormOpen_ = false;
    bool d3WaveOpen_ = false;
    bool sliceFormOpen_ = false;
    bool chromaControlsOpen_ = false;
    int mtfToolWidth_ = 256;
    int mtfToolHeight_ = 256;
    QString OpdDirectory;
    QToolBar* toolBar_ = nullptr;
    QLabel* introScroll_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QTextBrowser* guideBrowser_ = nullptr;
    QMdiArea* mdi_ = nullptr;
    TelescopePanel* panel_ = nullptr;
    CalibrationTool* calibration_ = nullptr;
    ImageSettingTool* colorTool_ = nullptr;
    QDockWidget* TelescopeTool_ = nullptr;
    QDockWidget* ColorTool_ = nullptr;
    QDockWidget* AboutWindow_ = nullptr;
    QDockWidget* ScreenCalibrateTool_ = nullptr;
    QDockWidget* Logwindow_ = nullptr;
    QDockWidget* ProgressWindow_ = nullptr;
    QDockWidget* DoubleStarTool_ = nullptr;
    DoubleStarTool* doubleStars_ = nullptr;
    QDockWidget* OPDFilesTool_ = nullptr;
    OPDFilesTool* opdFiles_ = nullptr;
    QDockWidget* ZernikeTool_ = nullptr;
    class ZernikeTool* zernike_ = nullptr;
    class StarPhotoWindow* starPhoto_ = nullptr;
    class CompareWindow* compare_ = nullptr;
    TMDIImage* pictureToPrint();
    // Where a new window goes: preferred when it covers no window there.
    QPoint freePlaceFor(QMdiSubWindow* sub, QPoint preferred) const;
    void moveToolsClearOf(QMdiSubWindow* sub);
    void placeTopLevel(QWidget* window);
    void stepAsideFromActive(QWidget* window);
    bool telescopesModified_ = false;
    std::function<int()> saveQuestion_;
    void updateTitle();
    std::function<void()> showMeasured_;
    QPlainTextEdit* LogMemo_ = nullptr;
    QLabel* hintPanel_ = nullptr;
    QLabel* memoryPanel_ = nullptr;
    QList<QAction*> windowItems_;
    QPointer<TMTFForm> mtf_;
    QPointer<TPSFFORM> psf_;
    // The image window the user last brought to the front: activation that only
    // returns focus to it must not reload its telescope.
    QPointer<QMdiSubWindow> lastActiveImage_;
    bool applyingLevels_ = false;
    bool arranging_ = false;
    bool busy_ = false;
    Measurement measurement_;
    ToolPlacement* placement_ = nullptr;
    QString telescopeFile_;
    QMenu* recentMenu_ = nullptr;
    QDockWidget* GuideWindow_ = nullptr;
    void openTelescopesClick();
    bool saveTelescopesClick();
    bool saveTelescopesAsClick();
    void rememberRecent(const QString& path);
    void fillRecentMenu();
    bool introRaised_ = false;
    // The picture the double-star tool belongs to: the tool goes with it.
    QPointer<QWidget> doubleStarOwner_;
};

} // namespace qm
