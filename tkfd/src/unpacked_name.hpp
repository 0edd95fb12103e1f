// The file a member's name becomes once a ZIP tool unpacks it. Extractors
// drop a leading `/` and `./`, collapse `//`, resolve `..`, read `\` as a
// separator, and on many file systems do not tell case or Unicode
// normalisation apart; two names with the same unpacked form land on one file.
#pragma once

#include <string>

#include "tkfd/central.hpp"

namespace tkfd {

// The entry's name decoded (UTF-8 when flagged, code page 437 otherwise)
// and normalised as above: path steps resolved, NFC, case folded.
std::string unpacked_name(const CentralEntry& entry);

}  // namespace tkfd
