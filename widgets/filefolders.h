#pragma once
// File dialogs that remember: the folder each kind of dialog last went to in
// this run (the next one opens there, not in the start folder), and a name
// typed without an extension given the chosen filter's.
#include <QString>

namespace qm {

// The folder the last dialog of this kind chose a file in; empty at first.
QString DialogFolder(const QString& kind);
void RememberDialogFile(const QString& kind, const QString& file);

// The path with the filter's first extension ("Zernike lists (*.csv *.txt)"
// gives ".csv") added when its name has no extension; as it is otherwise.
QString WithFilterExtension(const QString& path, const QString& filter);

} // namespace qm
