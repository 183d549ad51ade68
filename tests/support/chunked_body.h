// A whole chunked body decoded at once, by the decoder the response parser
// uses piece by piece: for the tests, the fuzz target and the stand-in
// world's test client, which hold a body whole. Built on http/chunked.cc
// alone, so that a tree without the rest of the client can link it.
#pragma once

#include <string>

// The body replaced with its data: true once the last chunk was reached;
// at a fault, or at the end of a body cut short, the data bytes before it
// are kept and the return is false.
bool decode_chunked(std::string& body);
