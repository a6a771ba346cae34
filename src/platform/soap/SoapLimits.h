// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026-2027 The Kivora Video developers

#pragma once

#include <QtGlobal>

namespace kivora::soap {

// Bounds on what a service may send us. A settings reply is a few kilobytes and
// a service description a few dozen; these leave room for honest services and
// stop hostile ones early.
struct SoapLimits {
    // One fetched document of the service description (WSDL or schema).
    static constexpr qint64 MAX_DOCUMENT_BYTES = 1 * 1024 * 1024;
    // All documents of one service description together.
    static constexpr qint64 MAX_DESCRIPTION_BYTES = 4 * 1024 * 1024;
    // Documents fetched besides the WSDL itself (imports and includes).
    static constexpr int MAX_IMPORTS = 16;
    // Chain length of imports: the WSDL is depth 0, what it imports depth 1, ...
    static constexpr int MAX_IMPORT_DEPTH = 4;
    // One reply to a call.
    static constexpr qint64 MAX_REPLY_BYTES = 2 * 1024 * 1024;
    // What Qt may hold of a reply that has not been read yet: past it, Qt stops
    // reading from the socket, so a reply over its cap is refused after at most
    // this much more than the cap.
    static constexpr qint64 READ_BUFFER_BYTES = 64 * 1024;
    // Nesting of elements in any document or reply.
    static constexpr int MAX_ELEMENT_DEPTH = 64;
    // One run of character data.
    static constexpr qsizetype MAX_TEXT_LENGTH = 256 * 1024;
    // Base types followed when flattening a schema type's children.
    static constexpr int MAX_TYPE_DERIVATION = 16;
    // Same-origin redirects followed for one exchange.
    static constexpr int MAX_REDIRECTS = 5;
    // Time allowed for one HTTP exchange, from its request to its last byte.
    static constexpr int TRANSFER_TIMEOUT_MS = 30'000;
};

} // namespace kivora::soap
