#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

class EntryTable;

// Which rows belong to the window the global shortcut was pressed in, by the window's title.
namespace WindowMatch {

// The host of a row's address, lower case and without a leading "www."; the address may lack its scheme
// ("mail.example.com/login"). Empty when the address names no host.
QString hostOf(const QString& address);

// A row matches a title when the host of its address stands in the title (not as a part of a longer name:
// "example.com" is not in "myexample.com" nor in "example.community"), or when its category is a word of the
// title; both without regard to case. A category of Chinese characters is a word wherever it stands, as
// Chinese writes no spaces between words. An empty category or address matches nothing.
bool matches(const QString& title, const QString& category, const QString& address);

// The rows (from 1, in table order) that match the title.
QList<int> matchingRows(const EntryTable& table, const QString& title);

} // namespace WindowMatch
