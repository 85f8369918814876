/*
 * Remembers, for each dialog kind and for the life of the process, the folder of the last chosen
 * file. It also adds a filter's first extension to a typed name that has none.
 */
#include "widgets/filefolders.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace qm {

namespace {

QHash<QString, QString>& folders()
{
    static QHash<QString, QString> map;
    return map;
}

} // namespace

QString DialogFolder(const QString& kind)
{
    return folders().value(kind);
}

void RememberDialogFile(const QString& kind, const QString& file)
{
    if (!file.isEmpty())
        folders().insert(kind, QFileInfo(file).absolutePath());
}

QString WithFilterExtension(const QString& path, const QString& filter)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    // "shot" with "Zernike lists (*.csv *.txt)" matches "*.csv" first and gives "shot.csv"; a
    // filter with no such pattern leaves the path as it is.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\*(\\.[A-Za-z0-9]+)")).match(filter);
    return m.hasMatch() ? path + m.captured(1) : path;
}

} // namespace qm
