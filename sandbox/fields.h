// Name=value lists: form bodies, query strings and Cookie headers.
#pragma once

#include <string>
#include <vector>

struct field {
    std::string name;
    std::string value;
};

// Splits "a=1&b=2" at every "&" and each piece at its first "=", keeping
// order and leaving values encoded. A piece without "=" gets an empty value;
// empty pieces are kept so that a stray "&" stays visible to the caller.
std::vector<field> split_fields(const std::string& text);

// The value of the first field with that name; false when there is none.
bool find_field(const std::vector<field>& fields, const std::string& name, std::string& value);

// The value of the named cookie in a Cookie header, pieces being cut at
// ";" with blanks around them ignored; false when it is not there.
bool find_cookie(const std::string& header, const std::string& name, std::string& value);
