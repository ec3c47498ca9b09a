// Received files on a freedesktop desktop: the XDG download folder, opening
// with xdg-open, and revealing through the file manager's D-Bus interface
// (org.freedesktop.FileManager1), else opening the folder. Commands are
// started with an argument vector through posix_spawn, never a shell.
#pragma once

#include "platform/utils/IPlatformUtils.h"

#include <string>
#include <vector>

class PlatformUtils : public IPlatformUtils {
public:
    // XDG_DOWNLOAD_DIR of user-dirs.dirs, else $HOME/Downloads; the home
    // folder comes from the account database when HOME is unset. Created
    // (owner only) when missing.
    std::string getDownloadDir() override;
    bool browseToFile(const std::string& path) override;

    // Starts the program, found on PATH, with these arguments; true when it started.
    static bool spawn(const std::vector<std::string>& argv);
    // Programs and launchers the desktop would run rather than show.
    static bool isExecutableKind(const std::string& path);

protected:
    // Whether files of this type are opened rather than shown.
    virtual bool isOpenableType(const std::string& path);
    // Asks the file manager to show the file selected in its folder.
    virtual bool showInFileManager(const std::string& path);
};
