#include "entries/Fields.h"

#include "text/Codepage.h"

namespace Fields {

QString title(Field field) {
    const std::u16string_view name = spec(field).name;
    return QString(reinterpret_cast<const QChar*>(name.data()), qsizetype(name.size()));
}

const QByteArray& storeName(Field field) {
    // Made once: the code page's encoder takes a lock of its own each time it is made, which a per-row caller
    // on several threads would wait on.
    static const auto names = [] {
        std::array<QByteArray, kCount> all;
        for (std::size_t k = 0; k < kCount; ++k)
            all[k] = cp(title(at(k)));
        return all;
    }();
    return names[index(field)];
}

QList<QByteArray> csvNames(Field field) {
    QList<QByteArray> names{storeName(field)};
    const std::u16string_view more = spec(field).csvNames;
    if (more.empty())
        return names;
    const QString list(reinterpret_cast<const QChar*>(more.data()), qsizetype(more.size()));
    for (const QString& name : list.split(u'|'))
        names.append(cp(name));
    return names;
}

} // namespace Fields
