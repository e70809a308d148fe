#pragma once
// Where things are: the executable, the current, home and temporary directories, and the
// per-user directory ("DIDOD_USER_DIR", else "didod" under the home directory) with its
// "config", "output", "preview" and "nodes" sub-directories. Computed anew on every call.
#include "hv_core/text/String.h"

namespace hv::fs {

String exePath();
String exeDir();
String appDir();
String resDir();

bool getCurrentDir(String& out);
// "HOME", else the current directory.
bool getHomeDir(String& out);
// "TMPDIR", else "/tmp", else the current directory.
bool getTempDir(String& out);
// "DIDOD_USER_DIR" when it names an existing directory (used as set), else "didod" under the
// home directory, created when create is set. Without a home directory ("HOME" unset, empty or
// naming no directory) there is none: false with out empty, and a warning at the first look-up
// that would create it.
bool getDidodUserDir(String& out, bool create);
bool getDidodConfigDir(String& out, bool create);
bool getDidodOutputDir(String& out, bool create);
bool getDidodPreviewDir(String& out, bool create);
// "DIDOD_NODES_DIR" when it names an existing directory, else "nodes" under the user directory.
bool getDidodNodesDir(String& out, bool create);

// Makes path a folder that only this user can use: created with mode 0700 when nothing is
// there. False, with the reason logged, when what is there is not a directory of this user's
// own closed to others (a link, a file, another owner's, open to group or others).
bool makePrivateDir(const String& path);
// A folder for this user's short-lived files that no other user can read or write: "didod" under
// "XDG_RUNTIME_DIR" when that names an absolute path, else "didod-<uid>" under the temporary
// directory, made by makePrivateDir. False when it is refused; out names it either way.
bool getPrivateRuntimeDir(String& out);

// Value forms: the directory, else the current directory, else ".".
String currentDir();
String homeDir();
String tempDir();
String didodUserDir(bool create);
String didodConfigDir(bool create);
String didodOutputDir(bool create);
String didodPreviewDir(bool create);
// "nodehelp.html" in the user directory, as a path or as a "file://" address.
String didodNodeHelpPath(bool asUrl);

} // namespace hv::fs
