// The writer of each row of the private format table. Each takes the key as the component
// holds it and throws ToolError naming the output (or the key, for standard output).
#pragma once

#include "tools/hvnkeys/private_formats.h"

namespace hvntool {

void WritePem(const LoadedKey& key, const PrivateOutput& how, OutputFile& out);
void WriteXmlPrivate(const LoadedKey& key, const PrivateOutput& how, OutputFile& out);
void WriteXmlPublic(const LoadedKey& key, const PrivateOutput& how, OutputFile& out);
void WritePpk(const LoadedKey& key, const PrivateOutput& how, OutputFile& out);
void WritePkcs8(const LoadedKey& key, const PrivateOutput& how, OutputFile& out);
void WriteOpenSsh(const LoadedKey& key, const PrivateOutput& how, OutputFile& out);

// For the writers: the name failures are reported under.
std::string OutputSubject(const LoadedKey& key, const OutputFile& out);
// The component's private key blob, as the key numbers the writers work from; throws ToolError
// in the component's words for a key without its private half (30011).
Secret PrivateKeyBlob(const LoadedKey& key);
// The component's rule for new passphrases, applied to the writers of the tool's own formats.
void RequirePassphraseLength(const LoadedKey& key, const PrivateOutput& how, const OutputFile& out);

}  // namespace hvntool
