// The core's file-system service and its Linux implementation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IFileUtils {
public:
    virtual ~IFileUtils() = default;
    virtual bool accessible(const std::string& path) const = 0;
    virtual bool exists(const std::string& path) const = 0;
    virtual bool dirExists(const std::string& path) const = 0;
    virtual bool mkdir(const std::string& path) const = 0;
    virtual bool mkdirIfNotExists(const std::string& path) const = 0;
    virtual bool remove(const std::string& path) const = 0;
    virtual bool rename(const std::string& from, const std::string& to) const = 0;
    virtual bool removeEmptyDir(const std::string& path) const = 0;
    virtual std::vector<std::string> getFiles(const std::string& directory) const = 0;
    virtual std::vector<std::string> getFilesSortedByDate(const std::string& directory, bool ascending) const = 0;
    virtual std::string join(const std::vector<std::string>& parts) const = 0;
    virtual void deleteAllFiles(const std::string& directory, const std::string& ending) const = 0;
    virtual std::string dirSeparator() const = 0;
    virtual std::string getLogDirectory() const = 0;
    virtual std::string getHomeDirectory() const = 0;
    virtual std::string getRoamingDirectory() const = 0;
    virtual std::string getTempDirectory() const = 0;
    virtual std::string getLauncherDirectory() const = 0;
    virtual std::string getFileName(const std::string& path) const = 0;
    virtual std::string getFileExtension(const std::string& path) const = 0;
    virtual uint64_t getFileSize(const std::string& path) const = 0;
    virtual bool copyFile(const std::string& source, const std::string& destination) const = 0;
    virtual std::string getPathToLaucherExe() const = 0;
    virtual std::string getLauncherLink() const = 0;
    virtual bool createShortcut(const std::string& target, const std::string& link, const std::string& description,
        const std::string& icon) const = 0;
    virtual std::string getUniqueDownloadPath(const std::string& folder, const std::string& fileName) const = 0;
    virtual std::string getExecutableDirectory() const = 0;
    virtual std::string getDictionaryDirectory() const = 0;
};

// Stateless; any thread may use its own instance.
class FileUtils : public IFileUtils {
public:
    FileUtils() = default;

    bool accessible(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    bool dirExists(const std::string& path) const override;
    bool mkdir(const std::string& path) const override;
    bool mkdirIfNotExists(const std::string& path) const override;
    bool remove(const std::string& path) const override;
    bool rename(const std::string& from, const std::string& to) const override;
    bool removeEmptyDir(const std::string& path) const override;
    std::vector<std::string> getFiles(const std::string& directory) const override;
    std::vector<std::string> getFilesSortedByDate(const std::string& directory, bool ascending) const override;
    std::string join(const std::vector<std::string>& parts) const override;
    void deleteAllFiles(const std::string& directory, const std::string& ending) const override;
    std::string dirSeparator() const override;
    // $XDG_STATE_HOME/TeliqMacDesktop, by default ~/.local/state/TeliqMacDesktop.
    std::string getLogDirectory() const override;
    std::string getHomeDirectory() const override;
    std::string getRoamingDirectory() const override;
    std::string getTempDirectory() const override;
    std::string getLauncherDirectory() const override;
    std::string getFileName(const std::string& path) const override;
    std::string getFileExtension(const std::string& path) const override;
    uint64_t getFileSize(const std::string& path) const override;
    bool copyFile(const std::string& source, const std::string& destination) const override;
    std::string getPathToLaucherExe() const override;
    std::string getLauncherLink() const override;
    bool createShortcut(const std::string& target, const std::string& link, const std::string& description,
        const std::string& icon) const override;
    std::string getUniqueDownloadPath(const std::string& folder, const std::string& fileName) const override;
    std::string getExecutableDirectory() const override;
    std::string getDictionaryDirectory() const override;
};
