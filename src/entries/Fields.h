#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstddef>
#include <string_view>

// Every text an entry holds, in store order. A field is only ever added at the end, so that a store of an
// earlier, shorter layout reads with the fields it lacks empty.
enum class Field { Category, Account, Password, Phone, Email, IdNumber, IdName, Address, Notes, RowId, Group };

namespace Fields {

// One row of the schema: everything the grid, the store and the formats need to know of a field.
struct Spec {
    Field field;
    // The store's field name, the grid's column title and the title the CSV export writes it under.
    std::u16string_view name;
    int bytes;       // the most code-page bytes the store keeps; an overlong cell is never cut unannounced
    int columnWidth; // the grid column's width in pixels
    bool shown;      // a column of the grid (and of the "--" text file), in schema order
    bool masked;     // shown as the mask while passwords are hidden
    // Further column names a CSV file of no known layout may give it, after its own name, in order of
    // preference, '|' between them.
    std::u16string_view csvNames;
};

// The eight shown fields, then the notes (a tooltip on the row number shows their first line), the row
// identity (sixteen random bytes a row gets when it is made and keeps wherever it goes) and the group: the
// path of groups below the database's root, '/' between them, that an entry came in with from another
// manager, so that moving out puts it back in its place.
inline constexpr auto kSchema = std::to_array<Spec>({
    {Field::Category, u"账号类别", 256, 100, true, false,
     u"类别|分类|category|group|folder|title|name|网站名称|网站|站点|site|名称|标题"},
    {Field::Account, u"账号", 256, 100, true, false,
     u"账户|用户名|登录名|帐号|帐户|用户|登录账号|登录帐号|username|user name|login|user|account"},
    {Field::Password, u"密码", 256, 120, true, true, u"口令|登录密码|password|pass|pwd"},
    {Field::Phone, u"绑定手机号", 256, 100, true, false, u"手机号|手机|手机号码|电话|phone|mobile"},
    {Field::Email, u"绑定邮箱", 256, 120, true, false, u"邮箱|电子邮箱|电子邮件|邮件|email|e-mail|mail"},
    {Field::IdNumber, u"绑定身份证", 256, 150, true, false, u"身份证|身份证号"},
    {Field::IdName, u"身份证姓名", 256, 100, true, false, u"姓名"},
    {Field::Address, u"网址", 1024, 120, true, false,
     u"链接|网站地址|地址|登录网址|url|website|web site|uri|address|link"},
    {Field::Notes, u"备注", 8192, 0, false, false, u"备忘|说明|备忘录|注释|notes|note|comments|extra"},
    {Field::RowId, u"行标识", 16, 0, false, false, u""},
    {Field::Group, u"分组", 512, 0, false, false, u""},
});

inline constexpr std::size_t kCount = kSchema.size();

constexpr std::size_t index(Field field) {
    return std::size_t(field);
}
constexpr Field at(std::size_t index) {
    return kSchema[index].field;
}
constexpr const Spec& spec(Field field) {
    return kSchema[index(field)];
}

inline constexpr std::size_t kShownCount = [] {
    std::size_t n = 0;
    for (const Spec& s : kSchema)
        n += s.shown;
    return n;
}();
// The shown fields in the grid's order.
inline constexpr std::array<Field, kShownCount> kShown = [] {
    std::array<Field, kShownCount> shown{};
    std::size_t n = 0;
    for (const Spec& s : kSchema)
        if (s.shown)
            shown[n++] = s.field;
    return shown;
}();

inline constexpr int kRowIdBytes = spec(Field::RowId).bytes;

constexpr bool schemaInOrder() {
    for (std::size_t k = 0; k < kCount; ++k)
        if (index(kSchema[k].field) != k)
            return false;
    return true;
}
static_assert(schemaInOrder(), "each row of the schema stands at its field's place");

QString title(Field field);
const QByteArray& storeName(Field field); // in the code page
// The column names a CSV file of no known layout may give the field, its own name first.
QList<QByteArray> csvNames(Field field);

} // namespace Fields
