// Text of JSON documents.
#pragma once

#include <string>

// `utf8` as a JSON string: quoted, with quotes, backslashes and control characters escaped.
std::string JsonQuote(const std::string& utf8);
