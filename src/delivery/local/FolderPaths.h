#pragma once

// Paths as the system resolves them, for telling whether a symbolic link stays inside its folder.

#include <string>

// `path` with every symbolic link and "." or ".." resolved; empty when some part of it is missing.
std::string ResolvedPath(const std::string& path);
// The resolved folder that holds the entry `path` (the current folder for a bare name).
std::string ResolvedFolderOf(const std::string& path);
// Whether the resolved path `file` lies below the resolved `folder`, at any depth.
bool LiesInside(const std::string& file, const std::string& folder);
// What the symbolic link `path` says it points to; empty when it is no link.
std::string LinkText(const std::string& path);
