// Files a test writes as a user would save them: readable by their owner
// alone, or by everyone too.
#pragma once

#include <string>

enum class readable_by { owner, everyone };

// Replaces the file at path with content.
void write_owner_file(const std::string& path, const std::string& content,
                      readable_by readers = readable_by::owner);
