#pragma once

#include "vault/GuardedBuffer.h"
#include "vault/SecretBytes.h"
#include "vault/StoreBody.h"
#include "vault/StoreHeader.h"
#include "vault/StoreStatus.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <memory>

// The sealed part of a store file: the body under XChaCha20-Poly1305 with the header as associated data, sealed
// and opened in place, and the records streamed into and out of it.

namespace StoreCodec {

// One way in for writes and one for reads. A writer hands its records over one at a time (RecordSource) and
// they are laid out straight into the buffer that then holds them sealed; seal writes a Body that way. Every
// read opens the file in place and walks its records once: read hands them to a RecordReader as views into
// the opened file, open takes them into a Body.

// Records handed over one at a time, for writing a store without holding them as a body first: count
// records, record(r, values) fills one view for each field of record r (from 0), valid until the next call;
// each record is asked for twice, unless textBytes tells (at least) the bytes of all its texts: then once.
struct RecordSource {
    qsizetype count = 0;
    qsizetype textBytes = -1;
    std::function<void(qsizetype record, QByteArrayView* values)> record;
    // Optional: whether record r is marked deleted (none is, without it).
    std::function<bool(qsizetype record)> deleted;
};
// The whole file in guarded memory (the body lies there in plain form first): the header under a fresh nonce,
// with the key check and length filled in, then a body with these fields and the records of source, each text
// cut to its field's width as Body::setText cuts it, sealed in place. False when the body would be too large.
bool sealRecords(const QList<FieldDefinition>& fields, const RecordSource& source, Header header,
                 const SecretBytes& key, GuardedBuffer& file);
// The whole file of body, as sealRecords makes it.
bool seal(const Body& body, const Header& header, const SecretBytes& key, GuardedBuffer& file);

// A reader that keeps a store's records elsewhere: first told their number and the bytes of all their texts,
// then handed each record's fields as views, then, if it wants them, the texts themselves.
struct RecordReader {
    // The file's bytes as read, while the seal is checked (on another thread where one can be had).
    std::function<void(QByteArrayView file)> sealed;
    std::function<void(qsizetype records, qsizetype textBytes)> sized;
    std::function<void(const QByteArrayView* fields, qsizetype count)> record;
    // After the last record: the block the file was opened in, now holding every text back to back from its
    // start, in record and field order, and nothing else (the rest wiped). The reader may take it (swap) and
    // so keep the texts without a copy.
    std::function<void(GuardedBuffer& texts)> texts;
};
// Opens the file read into file (all of it) under key and hands its records to reader without keeping a body:
// the texts close up in place, so the views handed to record stay valid for as long as file holds them. The
// reader hears nothing unless the whole body is well-formed.
StoreStatus read(GuardedBuffer& file, const Header& header, const SecretBytes& key, const RecordReader& reader);
// Opens the file read into bytes (fileSize long) as read does, into body, which then keeps that block with the
// texts where they opened (in ordinary memory, wiped when let go: a store open for record-at-a-time use).
StoreStatus open(std::unique_ptr<char[]> bytes, qsizetype fileSize, const Header& header, const SecretBytes& key,
                 Body& body);

} // namespace StoreCodec
