#pragma once

#include <utility>

// Puts one of the program's process-wide seams (the message presenter, the file-dialog answers, the shell's
// open verb, the autorun store, the run folder, the key-derivation cost, the effect and clipboard delays)
// in a test's hands for the lifetime of this object, and puts back what was there before when it goes,
// also when the test stops half-way. The seam's setter gives back the value it replaces.
template <typename Value> class [[nodiscard]] ScopedOverride {
public:
    using Setter = Value (*)(Value);
    ScopedOverride(Setter set, Value value) : m_set(set), m_previous(set(std::move(value))) {}
    ~ScopedOverride() { m_set(std::move(m_previous)); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    Setter m_set;
    Value m_previous;
};

// The value's type is the setter's, whatever form the value is given in (a lambda for a presenter).
template <typename Value, typename Given> ScopedOverride(Value (*)(Value), Given&&) -> ScopedOverride<Value>;
