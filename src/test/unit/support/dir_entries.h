// The names in a directory, for tests that check what is left on disk.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

// The sorted names in dir, those beginning with a dot left out; none when dir is missing.
inline std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *de = readdir(d))
            if (de->d_name[0] != '.')
                names.push_back(de->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}
