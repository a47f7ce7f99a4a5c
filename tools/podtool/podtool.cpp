// podtool: builds pod files from text manifests and lists their items.
//   podtool pack MANIFEST OUT.pod [--depfile FILE]
//       packs the pod the manifest describes (see pack.h) into OUT.pod,
//       through OUT.pod.tmp so that a failed pack leaves OUT.pod as it was;
//       --depfile writes "OUT.pod: " and every manifest and source read.
//   podtool dump FILE.pod [INDEX ...]
//       one line per slot, "INDEX KIND NAME SIZE"; each INDEX descends into
//       that slot's file item, which must hold a pod file.
// Errors print "podtool: FILE[:LINE]: message" and exit 1.
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/pod_file.h"
#include "tools/podtool/pack.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: podtool pack MANIFEST OUT.pod [--depfile FILE]\n"
                         "       podtool dump FILE.pod [INDEX ...]\n");
    return 1;
}

int report(const PackError &e)
{
    if (e.line > 0)
        std::fprintf(stderr, "podtool: %s:%d: %s\n", e.file.c_str(), e.line, e.message.c_str());
    else
        std::fprintf(stderr, "podtool: %s: %s\n", e.file.c_str(), e.message.c_str());
    return 1;
}

std::string absolute(const std::string &path)
{
    return std::filesystem::absolute(path).lexically_normal().string();
}

// A path as a Make rule writes it.
std::string make_escaped(const std::string &path)
{
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

// Every path absolute, each once: the build reading it may run elsewhere.
bool write_depfile(const std::string &path, const std::string &target,
                   const std::vector<std::string> &read)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f, "%s:", make_escaped(absolute(target)).c_str());
    std::set<std::string> seen;
    for (const std::string &r : read)
        if (seen.insert(absolute(r)).second)
            std::fprintf(f, " \\\n  %s", make_escaped(absolute(r)).c_str());
    std::fprintf(f, "\n");
    return std::fclose(f) == 0;
}

int pack(const std::string &manifest, const std::string &out, const char *depfile)
{
    std::vector<std::string> read;
    PackedPod packed;
    PackError error;
    if (!pack_manifest(manifest, 0, &read, &packed, &error))
        return report(error);
    std::string tmp = out + ".tmp";
    cconfig.compress_pod_chunks = packed.compress;
    int failed = kesh_save_pod(tmp.c_str(), packed.pod);
    kesh_destroy_pod(packed.pod);
    if (failed || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::remove(tmp.c_str());
        return report({out, 0, "cannot write the pod file"});
    }
    if (depfile && !write_depfile(depfile, out, read))
        return report({depfile, 0, "cannot write the dependency file"});
    return 0;
}

void dump_pod(KeshPod *pod)
{
    for (int slot = 0; slot < pod->capacity; slot++) {
        void *item = pod->items[slot];
        switch (pod->kinds[slot]) {
        case KESH_ITEM_FREE: break;
        case KESH_ITEM_FILE: {
            KeshStream *s = (KeshStream *)item;
            std::printf("%d file %s %d\n", slot, s->name[0] ? s->name : "-", s->size);
            break;
        }
        case KESH_ITEM_BITMAP: {
            KeshBitmap *b = (KeshBitmap *)item;
            std::printf("%d bitmap%d - %dx%d\n", slot, b->bits, b->width, b->height);
            break;
        }
        case KESH_ITEM_PALETTE: std::printf("%d palette - 768\n", slot); break;
        default: std::printf("%d %d - -\n", slot, pod->kinds[slot]);
        }
    }
}

int dump(const std::string &path, char **indices, int count)
{
    KeshPod *pod = kesh_load_pod(path.c_str());
    if (!pod)
        return report({path, 0, "not a pod file"});
    std::string where = path;
    for (int i = 0; i < count; i++) {
        char *end;
        long slot = std::strtol(indices[i], &end, 10);
        KeshStream *item = *end || slot < 0 || slot > 1 << 30
                               ? nullptr
                               : (KeshStream *)cpod_get_item(pod, (int)slot, KESH_ITEM_FILE);
        KeshPod *inner = nullptr;
        if (item) {
            item->pos = 0;
            inner = kesh_load_pod_file(path.c_str(), item);
        }
        kesh_destroy_pod(pod);
        if (!inner) {
            std::string message = "slot ";
            message.append(indices[i]).append(" holds no pod file");
            return report({where, 0, message});
        }
        pod = inner;
        where.append(" ").append(indices[i]);
    }
    dump_pod(pod);
    kesh_destroy_pod(pod);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    kesh_config_default();
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "pack" && (argc == 4 || (argc == 6 && std::string(argv[4]) == "--depfile")))
        return pack(argv[2], argv[3], argc == 6 ? argv[5] : nullptr);
    if (command == "dump" && argc >= 3)
        return dump(argv[2], argv + 3, argc - 3);
    return usage();
}
