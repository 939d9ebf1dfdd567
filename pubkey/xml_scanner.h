// The small scanner behind the XML key form: elements found by their angle brackets and the
// exact closing tag, numbers as the Base64 text of their big-endian magnitude.
#pragma once

#include <memory>

#include "encoding/openssl_owners.h"
#include "encoding/ssh_buffer.h"

// One element: the text between "<" and ">" of its opening tag, and the text between the tags,
// each followed by a zero byte.
struct XmlElement {
    CSshBuffer name;
    CSshBuffer content;
};

// The first element in the unread text of `text` (read up to its first zero byte). On success
// the text is consumed up to and including the closing tag. None (and nothing consumed) when
// there is no "<...>" with a non-empty name, no exact matching closing tag, or no content.
// Throws std::bad_alloc when memory runs out, which is not the end of the text.
std::unique_ptr<XmlElement> ExtractXmlElement(CSshBuffer& text);

// Decodes an element's content (zero-terminated, modified in place) into `number`. A single "<"
// at its start and ">" at its end are dropped first. Leaves `number` as it was when the text
// decodes to nothing or does not fit the 8192-byte decoding area; throws std::bad_alloc when the
// number cannot be made.
void ParseXmlNumber(char* text, hvn::BignumPtr& number);

// Appends "<name>Base64</name>" for the number's minimal big-endian magnitude. Appends nothing
// for an absent or zero number. False only when memory ran out.
bool AppendXmlNumber(CSshBuffer& out, const char* name, const BIGNUM* number);
