#pragma once

#include <QString>
#include <QStringList>

// The one check of the names that become files and directories of the libraries (package,
// folder and item names from the user, from fixtures, from archives and from config.xml).
// A library node is bound to its directory or file by its name, so a name that could leave
// its folder ("..", "a/b") or name nothing must never reach a path.
namespace LibraryNames {

// Why `name` cannot be the name of a library node's directory or file; empty when it can.
// Refused: what the file layer refuses as a name (FileLayer::CheckName: empty, "." and
// "..", absolute or a search-path name, holding '/', '\' or NUL), a name of nothing but
// spaces (a blank row), a name starting with '.' (hidden: the library does not list it),
// "config.xml" (the directory's own file, in any case), control characters, and anything
// else config.xml cannot hold (an unpaired surrogate, U+FFFE, U+FFFF).
QString Problem(const QString& name);

// The name a node keeps of `name`: its first 16 characters, never half of one (what
// ContentBase::SetName stores), so that a node and its directory or file always agree.
QString Kept(const QString& name);

// Whether a node can carry `name` whole: it is kept uncut and has no Problem. A scan of the
// library lists only such directories and files: under a cut name a node would be bound
// to another.
bool KeptWhole(const QString& name);

// The name a node can carry for `name`, a name from outside that need not be kept whole (a
// folder or an image in an archive made by other tools): every character no name may hold
// ('/', '\', control characters, half a character, noncharacters) becomes '_', and so
// does a leading '.', the result is cut to what a node keeps, and a name still refused
// ("config.xml", a search-path name) gets a '_' in front. Empty when nothing but blanks
// would be left.
QString Fitted(const QString& name);

// The names under which a scan takes in the entries of one directory named `names`: a
// name that is KeptWhole as it is; inside a package archive (`fitting`) any other Fitted
// and made unique beside all the others ("name (2)", shortened as the unique-name policy
// does). Empty for an entry the scan cannot take in; ScanRefusal says why.
QStringList ScanNames(const QStringList& names, bool fitting);
QString ScanRefusal(const QString& name, bool fitting);

} // namespace LibraryNames
