/*
 * Draws new passwords byte by byte into SecretBytes. generate sends the options down one of two
 * paths: characters drawn from the joined sets of chosenClasses, or words copied from the built-in
 * list. Both clamp the counts they use, so out-of-range options still give a password, and take
 * their randomness solely from the caller's RandomSource.
 */
#include "passwords/PasswordGenerator.h"

#include "passwords/WordList.h"
#include "vault/RandomSource.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr char kLookAlikes[] = "0Oo1lI|";

QByteArray without(QByteArray set, bool avoidLookAlikes) {
    if (avoidLookAlikes)
        set.removeIf([](char c) { return std::strchr(kLookAlikes, c) != nullptr; });
    return set;
}

QByteArray range(char first, char last) {
    QByteArray set;
    // last must stay below the largest char value, or ++c would wrap and the loop would not end;
    // 'z' is 122.
    for (char c = first; c <= last; ++c)
        set.append(c);
    return set;
}

SecretBytes drawCharacters(const PasswordGenerator::Options& options, RandomSource& random) {
    const QList<QByteArray> classes = PasswordGenerator::chosenClasses(options);
    if (classes.empty())
        return {};
    QByteArray alphabet;
    std::vector<int> classOf; // of each alphabet position
    for (qsizetype k = 0; k < classes.size(); ++k) {
        // alphabet and classOf grow in step. With only uppercase and digits chosen, and
        // look-alikes kept, positions 0 to 25 map to class 0 and 26 to 35 to class 1.
        alphabet += classes[k];
        classOf.insert(classOf.end(), size_t(classes[k].size()), int(k));
    }

    const int length = std::clamp(options.length, PasswordGenerator::MinLength, PasswordGenerator::MaxLength);
    SecretBytes password(static_cast<size_t>(length));
    std::vector<bool> present(size_t(classes.size()));
    for (;;) {
        std::fill(present.begin(), present.end(), false);
        for (int i = 0; i < length; ++i) {
            // Picks from the joined alphabet, not class by class, so a larger class turns up more
            // often, in proportion to its size.
            const std::uint32_t pick = random.uniform(std::uint32_t(alphabet.size()));
            password.data()[i] = static_cast<unsigned char>(alphabet[qsizetype(pick)]);
            present[size_t(classOf[pick])] = true;
        }
        // With at least 8 characters and no class under 8 members, a retry is needed at most about half
        // the time.
        if (std::all_of(present.begin(), present.end(), [](bool p) { return p; }))
            return password;
    }
}

SecretBytes drawWords(const PasswordGenerator::Options& options, RandomSource& random) {
    const std::span<const char* const> list = passphraseWords();
    const int count = std::clamp(options.words, PasswordGenerator::MinWords, PasswordGenerator::MaxWords);
    const QByteArray separators = PasswordGenerator::separators();
    const char separator = separators.contains(options.separator) ? options.separator : separators[0];

    std::vector<const char*> chosen;
    // Starts with the separators, one fewer than the words: four words of 5, 6, 4 and 7 letters
    // need 3 + 22 = 25 bytes. The copy loop below writes exactly this many.
    size_t size = size_t(count - 1);
    for (int i = 0; i < count; ++i) {
        // The same word may be drawn twice; removing repeats would make the choice non-uniform.
        chosen.push_back(list[random.uniform(std::uint32_t(list.size()))]);
        size += std::strlen(chosen.back());
    }
    SecretBytes password(size);
    unsigned char* out = password.data();
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (i > 0)
            *out++ = static_cast<unsigned char>(separator);
        const size_t n = std::strlen(chosen[i]);
        std::memcpy(out, chosen[i], n);
        out += n;
    }
    return password;
}

} // namespace

SecretBytes PasswordGenerator::generate(const Options& options, RandomSource& random) {
    return options.mode == Mode::Words ? drawWords(options, random) : drawCharacters(options, random);
}

// A class's place in this list is its number in drawCharacters. An empty list makes generate
// return an empty password.
QList<QByteArray> PasswordGenerator::chosenClasses(const Options& options) {
    QList<QByteArray> classes;
    if (options.upper)
        classes.append(uppercase(options.avoidLookAlikes));
    if (options.lower)
        classes.append(lowercase(options.avoidLookAlikes));
    if (options.digits)
        classes.append(digits(options.avoidLookAlikes));
    if (options.symbols)
        classes.append(symbols(options.avoidLookAlikes));
    return classes;
}

QByteArray PasswordGenerator::uppercase(bool avoidLookAlikes) {
    return without(range('A', 'Z'), avoidLookAlikes);
}

QByteArray PasswordGenerator::lowercase(bool avoidLookAlikes) {
    return without(range('a', 'z'), avoidLookAlikes);
}

QByteArray PasswordGenerator::digits(bool avoidLookAlikes) {
    // Without 0 and 1 eight digits remain, the smallest class, which the retry estimate in
    // drawCharacters counts on.
    return without(range('0', '9'), avoidLookAlikes);
}

QByteArray PasswordGenerator::symbols(bool avoidLookAlikes) {
    return without(QByteArrayLiteral("!#$%&()*+,./:;<=>?@[]^_{|}~"), avoidLookAlikes);
}

QByteArray PasswordGenerator::lookAlikes() {
    return QByteArray(kLookAlikes);
}

QByteArray PasswordGenerator::separators() {
    return QByteArrayLiteral("-_.+");
}
