#include "entries/Fields.h"

#include "text/Codepage.h"

namespace Fields {

QString title(Field field) {
    const std::u16string_view name = spec(field).name;
    return QString(reinterpret_cast<const QChar*>(name.data()), qsizetype(name.size()));
}

QByteArray storeName(Field field) {
    return cp(title(field));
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
