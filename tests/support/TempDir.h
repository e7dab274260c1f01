#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Full path of a name inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes the bytes to a file inside the folder and returns its full path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // Reads a whole file; throws std::runtime_error when it cannot be opened.
    static std::string Read(const std::string& path);

private:
    std::string path_;
};
