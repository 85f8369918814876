#pragma once
// The Zernike tool: a coefficient set (its ordering, wavelength, and a table
// of terms with their coefficients and RMS contributions) and an
// interferometry wavefront file (.wft, with the conic of its null), each used
// in every picture while its box is ticked. Loads, saves and clears sets;
// what it holds goes into the engine's inputs at once.

#include "engine/telescopemodel.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QTableWidget;
class QVBoxLayout;

namespace qm {

class ZernikeTool : public QWidget {
    Q_OBJECT
public:
    // problem shows a message to the user.
    ZernikeTool(TelescopeModel& model, std::function<void(const QString&)> problem, QWidget* parent = nullptr);

    // Loads a Zernike list (the tool's ordering and wavelength unless the file
    // names its own); false, with the reason shown and nothing changed, when
    // it cannot be read. The same for a .wft file.
    bool loadZernikeFile(const QString& path);
    bool saveZernikeFile(const QString& path);
    bool loadWftFile(const QString& path);
    void clear();

    // The set and the .wft choices as a telescope file keeps them.
    struct Choices {
        ZernikeSet zernike;
        QString wftFile;
        double conic = -1.0;
        bool applyNull = true;
        bool useWft = false;
    };
    Choices choices() const;
    void setChoices(const Choices& c);

    QComboBox* OrderBox;
    QDoubleSpinBox* WavelengthSpin;
    QCheckBox* UseBox;
    QCheckBox* ReplaceBox;
    QTableWidget* Terms;
    QLabel* TotalsLabel;
    QLabel* WftName;
    QDoubleSpinBox* ConicSpin;
    QCheckBox* NullBox;
    QCheckBox* UseWftBox;

signals:
    // What takes part in the pictures changed.
    void sourcesChanged();

private:
    void buildZernikeGroup(QVBoxLayout* column);
    void connectZernikeGroup(QPushButton* load, QPushButton* save, QPushButton* clearButton);
    void buildWftGroup(QVBoxLayout* column);
    void fillTable();
    void takeTable();
    void reloadWft();

    // One change of the Zernike set, made on a copy and handed to the model.
    void editSet(const std::function<void(ZernikeSet&)>& change);

    TelescopeModel& model_;
    const SimState& state_;
    std::function<void(const QString&)> problem_;
    QString wftPath_;
    bool filling_ = false;
};

} // namespace qm
