#pragma once

#include "vault/SecretBytes.h"

#include <QByteArray>
#include <QList>

class RandomSource;

// New passwords: random characters of the chosen classes, or a passphrase of random words of the built-in
// list. Every choice is uniform; a password that lacks a chosen class is drawn again whole rather than
// patched, so each password that has every class is equally likely.
class PasswordGenerator {
public:
    enum class Mode { Characters, Words };
    static constexpr int MinLength = 8;
    static constexpr int MaxLength = 128;
    static constexpr int MinWords = 4;
    static constexpr int MaxWords = 12;

    struct Options {
        Mode mode = Mode::Characters;
        int length = 20; // characters, MinLength..MaxLength
        bool upper = true;
        bool lower = true;
        bool digits = true;
        bool symbols = true;
        bool avoidLookAlikes = false; // leaves out 0 O o 1 l I |
        int words = 6;                // MinWords..MaxWords
        char separator = '-';         // one of separators()
    };

    // Out-of-range lengths and word counts are taken to the nearest allowed value, an unknown separator as
    // the first. Empty when characters are asked for with no class chosen.
    static SecretBytes generate(const Options& options, RandomSource& random);

    // The characters of each class the options choose, in the order upper, lower, digits, symbols.
    static QList<QByteArray> chosenClasses(const Options& options);
    // The characters a class offers. Symbols leave out the hyphen (the exchange file's separator is "--"),
    // quotes, the backslash and the space, which sites and the copy gesture handle badly.
    static QByteArray uppercase(bool avoidLookAlikes);
    static QByteArray lowercase(bool avoidLookAlikes);
    static QByteArray digits(bool avoidLookAlikes);
    static QByteArray symbols(bool avoidLookAlikes);
    static QByteArray lookAlikes();
    // Separators between the words of a passphrase.
    static QByteArray separators();
};
