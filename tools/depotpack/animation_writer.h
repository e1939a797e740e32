// Writers of the two animation assets, through any token: the same values, in
// the same order, that their loaders read. Sample content and tests build
// their files with them.
#pragma once

namespace yorla {

class ByteSink;
class KeyframeAnimation;
class S11nToken;
class SpriteAnimation;

// Every event's payload must be laid out as the loader leaves it: {u32 w,
// 4 bytes, w u64 words} at the event's data offset. The file's data offsets
// are those of the payloads packed one after another (8 + 8w bytes each),
// whatever the offsets in memory.
void saveSpriteAnimation(ByteSink& sink, S11nToken& token, const SpriteAnimation& animation);

// The texts that the tracks' hashes and the events' identity hashes name, and
// the events' texts, go into the closing "SSTT" table in that order, once
// each; an event's text index is written as its text's position there.
void saveKeyframeAnimation(ByteSink& sink, S11nToken& token, const KeyframeAnimation& animation);

} // namespace yorla
