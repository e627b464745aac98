#pragma once

#include "entries/Fields.h"
#include "vault/SecretBytes.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstddef>
#include <initializer_list>

// One password entry: a text per field of the schema, in the code page. Its texts are wiped when the entry
// lets them go (destroyed or assigned over), as far as it holds them alone: a text another QByteArray still
// shares is only let go, and its last holder wipes it (an entry copied from an entry shares its texts with it
// until either changes them).
class Entry {
public:
    Entry() = default;
    // The texts in field order; the fields left out are empty.
    Entry(std::initializer_list<QByteArray> texts) {
        std::size_t k = 0;
        for (const QByteArray& text : texts)
            if (k < m_texts.size())
                m_texts[k++] = text;
    }
    Entry(const Entry&) = default;
    Entry(Entry&&) noexcept = default;
    // The texts this entry held go with other, which wipes them.
    Entry& operator=(Entry other) noexcept {
        m_texts.swap(other.m_texts);
        return *this;
    }
    ~Entry() { wipeTexts(); }

    QByteArray& operator[](Field field) { return m_texts[Fields::index(field)]; }
    const QByteArray& operator[](Field field) const { return m_texts[Fields::index(field)]; }

    // The texts in field order.
    auto begin() { return m_texts.begin(); }
    auto end() { return m_texts.end(); }
    auto begin() const { return m_texts.begin(); }
    auto end() const { return m_texts.end(); }
    static constexpr std::size_t size() { return Fields::kCount; }
    QByteArray* data() { return m_texts.data(); }

    // Overwrites the texts this entry alone holds, and leaves every field empty.
    void wipeTexts() {
        for (QByteArray& text : m_texts)
            wipe(text);
    }

    friend bool operator==(const Entry& a, const Entry& b) { return a.m_texts == b.m_texts; }

private:
    std::array<QByteArray, Fields::kCount> m_texts;
};
Q_DECLARE_TYPEINFO(Entry, Q_RELOCATABLE_TYPE);

using EntryList = QList<Entry>;

inline constexpr int RowIdBytes = Fields::kRowIdBytes;
