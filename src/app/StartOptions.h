#pragma once

#include <QString>
#include <QStringList>

namespace pellaro {

// What the command line asks for, and which folder holds the record file.
struct StartOptions
{
    // ExportCsv, ExportXlsx and ImportCsv work on the data folder without a window.
    // TeamImport and TeamExport move a record file into and out of the
    // team's database without a window.
    enum class Action { Run, ShowHelp, ShowVersion, Fail, ExportCsv, ExportXlsx, ImportCsv, TeamImport, TeamExport };
    Action action = Action::Run;
    QString dataFolder;   // absolute, for Run and the CSV actions
    QString csvFile;      // for the CSV actions and ExportXlsx
    bool csvUtf8 = false; // export UTF-8 with a byte-order mark instead of GB18030
    QString database;     // team mode: a postgresql:// address, without a password
    QString recordFile;   // for TeamImport and TeamExport: a file in Data.txt's format
    QString text;       // the help or version text, or why the command line is wrong
};

// The version that `--version` and the About window show, from CMake.
QString versionText();

// Whether this executable is an installed copy: the install puts a marker
// where its data folder lies relative to the program's folder. A copy of the
// executable in a folder of its own has none.
bool isInstalledCopy(const QString &executableFolder);
QString installedMarker(const QString &executableFolder);

// The folder for the records when the command line names none: beside the
// executable for a copy in a folder of its own, as always; the user's data
// folder for an installed copy, whose own folder is the system's.
QString defaultDataFolder(const QString &executableFolder);

// The arguments that start the program again as this run was started, for
// the autostart entry: its data folder, and the team database when the
// command line named it (one chosen in 设置 is read from the folder again).
QStringList restartArguments(const StartOptions &options);

// Whether `folder` is the folder the program takes when none is named.
bool isDefaultDataFolder(const QString &folder, const QString &executableFolder);

// Reads `--data-folder DIR`, `--export-csv FILE`, `--export-xlsx FILE`, `--import-csv FILE`,
// `--utf8`, `--database URL` with `--import FILE` or `--export FILE`,
// `--help` and `--version` (arguments[0] is the
// program). Reads the disk to resolve the folder, changes nothing on it.
StartOptions parseStartOptions(const QStringList &arguments, const QString &executableFolder);

// `path` made absolute as the system reaches it: the part that exists with
// its links resolved (so "link/../x" is beside where the link leads), the
// rest cleaned as text.
QString resolvedFolder(const QString &path);

// Whether a file can be made in the folder. A copy unpacked under
// C:\Program Files cannot write beside itself without administrator rights.
bool canWriteIn(const QString &folder);

// What a copy that is not installed says when its own folder, where its
// records would live, cannot be written: where else they can go.
QString ownFolderUnwritableText(const QString &folder);

// Makes the data folder when it is missing. False, with the reason in Chinese,
// when something else is in its place or it cannot be made.
bool makeDataFolder(const QString &folder, QString *error);

} // namespace pellaro
