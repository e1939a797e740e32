#!/usr/bin/env bash
# Writes the fuzz targets' seed corpus from the project's own data: the
# generator's sample content (the `depot` target's content directory), small
# depots packed from it, and seeds the targets write themselves from the
# project's writers (YL_FUZZ_WRITE_SEEDS). Existing corpus files stay; seeds
# are added under fixed names.
#
#   scripts/fuzz-seeds.sh [fuzz build, default build/asan] [content build, default the same]
#
# The fuzz build is the configuration with -DYL_FUZZ=ON and the fuzz targets
# built; the content build (any configuration) has the depot target built,
# which leaves the generator's files in <build>/content and depotpack beside.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/asan}
CONTENT_BUILD=${2:-$BUILD}
CONTENT=$CONTENT_BUILD/content
SEP=$'\n~~FUZZ~~\n'
[ -f "$CONTENT/listing.json" ] || { echo "no $CONTENT/listing.json: build the depot target" >&2; exit 1; }
export ASAN_OPTIONS=detect_leaks=0

# target directory per target name
corpus() {
  local name=$1 dir
  dir=$(dirname "$(find runtime modules app platform -path "*/fuzz/${name}_fuzz.cpp" | head -1)")
  mkdir -p "$dir/corpus/$name"
  echo "$dir/corpus/$name"
}

executable() {
  find "$BUILD" -type f -name "yl_fuzz_$1" | head -1
}

# Seeds the targets write from the project's writers.
for name in chunk_stream string_table l10n appmodel dds ktx block_codec gamepad_mapping input_recording settings progress \
            cloudkv_store cloud_save; do
  exe=$(executable "$name")
  [ -n "$exe" ] || { echo "yl_fuzz_$name is not built: no seeds of its own" >&2; continue; }
  out=$(corpus "$name")
  empty=$(mktemp -d)
  YL_FUZZ_WRITE_SEEDS=$out "$exe" -runs=0 "$empty" >/dev/null 2>&1
  rmdir "$empty"
done

# The smallest few assets of each type from the generator's content.
python3 - "$CONTENT" "$SEP" <<'EOF'
import json, os, subprocess, sys
content, sep = sys.argv[1], sys.argv[2].encode()
listing = json.load(open(os.path.join(content, 'listing.json')))
assets = listing['assets']
def find(name):
    out = subprocess.check_output(['find', 'runtime', 'modules', 'app', 'platform', '-path',
                                   '*/fuzz/%s_fuzz.cpp' % name]).decode().split()[0]
    d = os.path.join(os.path.dirname(out), 'corpus', name)
    os.makedirs(d, exist_ok=True)
    return d
def data(asset):
    return open(os.path.join(content, asset['file']), 'rb').read()
def of_type(code, limit=3, largest=16384):
    chosen = [a for a in assets if int(a['type'], 16) == code]
    chosen.sort(key=lambda a: len(data(a)))
    small = [a for a in chosen if len(data(a)) <= largest] or chosen[:1]
    return small[:limit]
def save(name, fname, payload):
    with open(os.path.join(find(name), fname), 'wb') as f:
        f.write(payload)
def base(asset):
    return 'content_' + os.path.basename(asset['path'])
by_path = {a['path']: a for a in assets}
single = {
    'texture_file': 0x31c29021f71f2f49, 'world_file': 0x39d2cb178ec57eec,
    'sprite_animation': 0x30037bbefc915d98, 'keyframe_animation': 0x1b8a0919c2dc674d,
    'shader': 0x2f72e60fbf21825f, 'material': 0x20338faac60a9e37, 'mesh': 0x207777010fd8f91d,
    'text_asset': 0x31c28e46f7bb98ed, 'appmodel': 0x390fb45e7a8eae6, 'sound_bank': 0x3e0cf078f23150b,
    'image': 0x1717732b2cf81ef7, 'ivf_vp8': 0x36eda775c7d9f67b, 'ogg_vorbis': 0x3e0cf0becdae3b6,
    'ktx': 0x31c29021f71f2f49, 'l10n': 0x1f8c106b6b99d56d,
}
for name, code in single.items():
    if name == 'ktx':
        continue  # the generator writes no KTX files; the target seeds itself
    largest = 65536 if name in ('ivf_vp8', 'ogg_vorbis', 'world_file', 'shader') else 16384
    for asset in of_type(code, 3, largest):
        save(name, base(asset), data(asset))
# Fonts and atlases with the texture they name, and its path.
for name, code in (('font', 0x0fd782389c07b29f), ('texture_atlas', 0x31c29021f74b7de2)):
    for asset in of_type(code, 2, 1 << 20):
        deps = [by_path[p] for p in asset.get('deps', []) if p in by_path]
        textures = [d for d in deps if int(d['type'], 16) == 0x31c29021f71f2f49]
        parts = [data(asset)]
        # The texture only when small: a seed stays a few KB.
        if textures and len(data(textures[0])) <= 16384:
            parts += [data(textures[0]), textures[0]['path'].encode()]
        save(name, base(asset), sep.join(parts))
EOF

# Small depots packed from the generator's content: the index, the manifest
# and the blob, as the depot targets take them.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$CONTENT" "$work" <<'EOF'
import json, os, sys
content, work = os.path.abspath(sys.argv[1]), sys.argv[2]
listing = json.load(open(os.path.join(content, 'listing.json')))
assets = sorted(listing['assets'], key=lambda a: os.path.getsize(os.path.join(content, a['file'])))
small = [a for a in assets if not a.get('deps')][:4]
for compress in (False, True):
    chosen = []
    for a in small:
        b = dict(a)
        b['file'] = os.path.join(content, a['file'])
        b['blob'] = 'misc'
        b['compress'] = compress
        chosen.append(b)
    name = 'compressed' if compress else 'stored'
    with open(os.path.join(work, name + '.json'), 'w') as f:
        json.dump({'spec': 'applea9', 'assets': chosen}, f)
EOF
depotpack=$(find "$CONTENT_BUILD" -type f -name depotpack | head -1)
for kind in stored compressed; do
  "$depotpack" --listing "$work/$kind.json" --out "$work/$kind" >/dev/null
  target=blob_depot
  [ "$kind" = compressed ] && target=compressed_depot
  out=$(corpus "$target")
  blob=$(find "$work/$kind" -name '*.blob' | head -1)
  { cat "$work/$kind/assets.index"; printf '%s' "$SEP"; cat "$work/$kind/assets.manifest"; printf '%s' "$SEP"; cat "$blob"; } \
    >"$out/$kind.depot"
  cp "$work/$kind/assets.manifest" "$(corpus manifest)/$kind.manifest"
done
du -sh runtime/*/fuzz/corpus modules/*/fuzz/corpus app/*/fuzz/corpus platform/*/fuzz/corpus 2>/dev/null
