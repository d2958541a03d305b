// The index commands of dbftool: tags, keys, index, reindex and check. Each takes the
// arguments after the command name, prints its result on stdout and returns the exit code;
// errors are raised as exceptions for the caller to print.
#pragma once

#include <string>
#include <vector>

int ShowTags(const std::vector<std::string>& args);
int ShowKeys(const std::vector<std::string>& args);
int MakeIndex(const std::vector<std::string>& args);
int Reindex(const std::vector<std::string>& args);
int CheckIndexes(const std::vector<std::string>& args);
