#pragma once

#include <span>

// The word list of the passphrase mode: the EFF long word list (7776 words of lowercase ASCII letters, four
// with a hyphen), by the Electronic Frontier Foundation under CC BY 3.0. Built into the program from the
// list the build found (see cmake/WordList.cmake).
std::span<const char* const> passphraseWords();
