// The desktop's services for received files: where they go, and handing one
// to the desktop to open or show.
#pragma once

#include <string>

class IPlatformUtils {
public:
    virtual ~IPlatformUtils() = default;
    // The user's download folder, ending with "/"; empty when the user has no
    // home folder.
    virtual std::string getDownloadDir() = 0;
    // Opens the file with its default application when its type may be
    // opened, otherwise shows it in the file manager; true when the command
    // was started.
    virtual bool browseToFile(const std::string& path) = 0;
};
