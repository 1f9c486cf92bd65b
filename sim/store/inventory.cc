/*
 * Builds the simulated host's drives and ports from defaults or from JSON, checks them, and finds
 * a drive by its names. ParseInventory starts each entry from DefaultDrive, lays the given fields
 * over it, derives the identities still empty from the resulting serial, and ends in
 * ValidateInventory. The functions share no state and use no randomness, so the same input gives
 * the same identities on every run. FindDrive stops at the first exact match and so leans on the
 * uniqueness that ValidateInventory enforces.
 */
#include "sim/store/inventory.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <type_traits>

#include "sim/store/json_numbers.h"

namespace sim {
namespace {

// Mixes in each byte by xor, then multiplies modulo 2^64. Changing either constant changes every
// derived uuid and eui, so a drive would come back under other names.
uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// Exactly digits hex digits, padded with zeros or cut to the low-order ones: Hex(0x5, 4) is "0005"
// and Hex(0x12345, 4) is "2345". digits must stay below the buffer's 32; the callers here ask for
// at most 16.
std::string Hex(uint64_t v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  std::string s(buf);
  return s.substr(s.size() - static_cast<size_t>(digits));
}

// Trailing blanks are removed first, so a model given with or without padding ends up the same.
// One longer than 40 characters is not cut.
std::string PadModel(std::string model) {
  while (model.size() > 1 && model.back() == ' ') model.pop_back();
  if (model.size() < 40) model.append(40 - model.size(), ' ');
  return model;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// Identity fields derived from the serial number when not given.
void FillDerived(Drive* d) {
  uint64_t h = Fnv1a(d->serial + "/" + std::to_string(d->nsid));
  if (d->uuid.empty()) {
    uint64_t h2 = Fnv1a(d->serial + "#uuid");
    // The fixed 4 and 8 sit where a UUID holds its version and variant. With h =
    // 0x1122334455667788 and h2 = 0xaabbccddeeff0011 the text is
    // 11223344-5566-4788-8abb-ccddeeff0011.
    d->uuid = Hex(h >> 32, 8) + "-" + Hex(h >> 16, 4) + "-4" + Hex(h, 3) + "-8" + Hex(h2 >> 48, 3) +
              "-" + Hex(h2, 12);
  }
  // The xor changes only the top 16 bits, so for the same h the eui is 4b78334455667788.
  if (d->eui.empty()) d->eui = Hex(h ^ 0x5a5a000000000000ULL, 16);
  d->model = PadModel(d->model);
}

Drive DefaultDrive(int i, int count) {
  Drive d;
  char buf[128];
  std::snprintf(buf, sizeof buf, "KSIM%06d", i);
  d.serial = buf;
  d.nqn = "nqn.2023-04.com.vantrel:nvm-subsys-sn-" + d.serial;
  d.nsid = 1;
  d.vendor = "Vantrel";
  d.model = "Vantrel SimNVMe KS960 960GB";
  d.fw_rev = "SIM1.0.0";
  d.capacity = kDefaultDriveCapacity;
  // The first half of the drives goes to node 0, with the odd one if there is one. For 8 drives, 0
  // to 3 get buses 18 to 1b and 4 to 7 get 98 to 9b. At kMaxDrives the ranges are 18 to 57 and 98
  // to d7, which neither overlap nor leave one byte.
  int half = (count + 1) / 2;
  d.numa_node = i < half ? 0 : 1;
  int bus = (d.numa_node == 0 ? 0x18 : 0x98) + (i < half ? i : i - half);
  std::snprintf(buf, sizeof buf, "0000:%02x:00.0", bus & 0xff);
  d.address = buf;
  d.dev_path = "/dev/nvme" + std::to_string(i) + "n1";
  d.slot_id = i;
  FillDerived(&d);
  return d;
}

// Allows a single path component: no slash, and neither of the directory names "." and "..".
bool ValidName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) {
      return false;
    }
  }
  return true;
}

// A missing or null field succeeds and leaves *out as it was, which is how the defaults survive.
// On failure *err holds the field's name as its first quoted word, and LineOf depends on that.
template <class T>
bool Get(const nlohmann::json& j, const char* key, T* out, std::string* err) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return true;
  if constexpr (std::is_integral_v<T>) {
    if (auto why = IntegerValue(*it, out)) {
      *err = std::string("field \"") + key + "\" " + *why;
      return false;
    }
    return true;
  } else {
    try {
      *out = it->get<T>();
    } catch (const std::exception&) {
      *err = std::string("field \"") + key + "\" has the wrong type";
      return false;
    }
    return true;
  }
}

// " (line N)" for the field of the object at pointer, when it is a number.
std::string LineOf(const std::map<std::string, int>& lines, const std::string& pointer,
                   const std::string& err) {
  // For pointer "/drives/2" and an error on "capacity" this looks up "/drives/2/capacity". An
  // error without a quoted name, or a field whose value is no number, gives no line.
  auto q1 = err.find('"');
  auto q2 = q1 == std::string::npos ? q1 : err.find('"', q1 + 1);
  if (q2 == std::string::npos) return "";
  auto it = lines.find(pointer + "/" + err.substr(q1 + 1, q2 - q1 - 1));
  return it == lines.end() ? "" : " (line " + std::to_string(it->second) + ")";
}

}  // namespace

// The part after the last slash, or the whole path when it has none.
std::string Drive::DevName() const {
  auto slash = dev_path.rfind('/');
  return slash == std::string::npos ? dev_path : dev_path.substr(slash + 1);
}

std::string Drive::Controller() const {
  // /dev/nvme<c>n<ns>
  const std::string prefix = "/dev/nvme";
  if (dev_path.rfind(prefix, 0) != 0) return "";
  // i stays at the first digit and j runs past the last: "/dev/nvme12n3" gives i = 9, j = 11 and
  // the answer "/dev/nvme12". Without a digit, or without an 'n' after the digits, the path names
  // no namespace and the answer is empty.
  size_t i = prefix.size(), j = i;
  while (j < dev_path.size() && std::isdigit(static_cast<unsigned char>(dev_path[j]))) ++j;
  if (j == i || j >= dev_path.size() || dev_path[j] != 'n') return "";
  return dev_path.substr(0, j);
}

// A count of 0 gives the ports alone, which ParseInventory uses.
Inventory DefaultInventory(int count) {
  Inventory inv;
  for (int i = 0; i < count; ++i) inv.drives.push_back(DefaultDrive(i, count));
  PortSpec tcp;
  tcp.port_id = 1;
  tcp.trans_type = "tcp";
  tcp.interface = "ens1f0";
  tcp.ip = "192.168.100.10";
  PortSpec rdma;
  rdma.port_id = 2;
  rdma.trans_type = "rdma";
  rdma.interface = "ens2f0np0";
  rdma.ip = "192.168.200.10";
  inv.ports = {tcp, rdma};
  return inv;
}

base::Result<Inventory> ParseInventory(const std::string& json_text) {
  nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded()) return base::Error::Plain("inventory: not valid JSON");
  Inventory inv;
  const nlohmann::json* drives = nullptr;
  const nlohmann::json* ports = nullptr;
  // A bare list holds only drives, so ports stays null and the default ports are used.
  if (doc.is_array()) {
    drives = &doc;
  } else if (doc.is_object()) {
    if (doc.contains("drives")) drives = &doc["drives"];
    if (doc.contains("ports")) ports = &doc["ports"];
  }
  if (drives == nullptr || !drives->is_array()) {
    return base::Error::Plain("inventory: expected a JSON list of drives or {\"drives\": [...]}");
  }
  int count = static_cast<int>(drives->size());
  for (int i = 0; i < count; ++i) {
    const auto& j = (*drives)[static_cast<size_t>(i)];
    if (!j.is_object()) {
      return base::Error::Plain("inventory: drive " + std::to_string(i) + " is not an object");
    }
    Drive d = DefaultDrive(i, count);
    // DefaultDrive derived these from the default serial. They are emptied so that FillDerived,
    // which fills only empty fields, derives them again from the serial in the entry.
    d.uuid.clear();
    d.eui.clear();
    std::string err;
    // The chain stops at the first field that fails, so err describes exactly one.
    bool ok = Get(j, "nqn", &d.nqn, &err) && Get(j, "nsid", &d.nsid, &err) &&
              Get(j, "vendor", &d.vendor, &err) && Get(j, "model", &d.model, &err) &&
              Get(j, "serial", &d.serial, &err) && Get(j, "fw_rev", &d.fw_rev, &err) &&
              Get(j, "capacity", &d.capacity, &err) && Get(j, "numa_node", &d.numa_node, &err) &&
              Get(j, "address", &d.address, &err) && Get(j, "dev_path", &d.dev_path, &err) &&
              Get(j, "slot_id", &d.slot_id, &err) && Get(j, "uuid", &d.uuid, &err) &&
              Get(j, "eui", &d.eui, &err);
    if (!ok) {
      // The JSON pointer of the entry depends on the document's form: "/2" in a bare list,
      // "/drives/2" in an object.
      std::string base = (doc.is_array() ? "/" : "/drives/") + std::to_string(i);
      return base::Error::Plain("inventory: drive " + std::to_string(i) + ": " + err +
                                LineOf(NumberLines(json_text), base, err));
    }
    // The default NQN ends in the default serial, so a serial given alone must be carried over
    // into it; an NQN in the entry is left as it is.
    if (!j.contains("nqn") && j.contains("serial")) {
      d.nqn = "nqn.2023-04.com.vantrel:nvm-subsys-sn-" + d.serial;
    }
    FillDerived(&d);
    inv.drives.push_back(std::move(d));
  }
  if (ports == nullptr) {
    // Only a missing "ports" brings the defaults; an empty list means no ports.
    inv.ports = DefaultInventory(0).ports;
  } else {
    if (!ports->is_array()) return base::Error::Plain("inventory: \"ports\" must be a list");
    for (size_t i = 0; i < ports->size(); ++i) {
      const auto& j = (*ports)[i];
      PortSpec p;
      // The default ID is the position counted from 1, so the second entry gets 2 unless it names
      // its own.
      p.port_id = static_cast<int32_t>(i + 1);
      std::string err;
      bool ok = j.is_object() && Get(j, "port_id", &p.port_id, &err) &&
                Get(j, "trans_type", &p.trans_type, &err) &&
                Get(j, "addr_fam", &p.addr_fam, &err) && Get(j, "srvc_id", &p.srvc_id, &err) &&
                Get(j, "interface", &p.interface, &err) && Get(j, "ip", &p.ip, &err);
      if (!ok) {
        // Get sets err whenever it fails, so an empty err means that the entry was no object.
        return base::Error::Plain(
            "inventory: port " + std::to_string(i) + ": " + (err.empty() ? "not an object" : err) +
            LineOf(NumberLines(json_text), "/ports/" + std::to_string(i), err));
      }
      inv.ports.push_back(p);
    }
  }
  if (auto e = ValidateInventory(inv)) return e;
  return inv;
}

base::Result<Inventory> LoadInventoryFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return base::Error::Plain("cannot read inventory file " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  auto r = ParseInventory(ss.str());
  if (!r.Ok()) return base::Error::Plain(path + ": " + r.Err().Message());
  return r;
}

base::Error ValidateInventory(const Inventory& inv) {
  if (inv.drives.size() > static_cast<size_t>(kMaxDrives)) {
    return base::Error::Plain("inventory: at most " + std::to_string(kMaxDrives) + " drives");
  }
  std::set<std::string> paths, nqns, serials, uuids, euis;
  for (size_t i = 0; i < inv.drives.size(); ++i) {
    const Drive& d = inv.drives[i];
    auto bad = [&](const std::string& why) {
      return base::Error::Plain("inventory: drive " + std::to_string(i) + " (" + d.dev_path +
                                "): " + why);
    };
    // The length test refuses deeper paths: "/dev/a/b" begins well and ends in the valid name "b",
    // but 5 + 1 is not its length of 8.
    if (d.dev_path.rfind("/dev/", 0) != 0 || !ValidName(d.DevName()) ||
        d.dev_path.size() != 5 + d.DevName().size()) {
      return bad("dev_path must be /dev/<name>");
    }
    if (d.nqn.rfind("nqn.", 0) != 0) return bad("nqn must begin with \"nqn.\"");
    if (d.capacity < kMinDriveCapacity) {
      return bad("capacity must be at least " + std::to_string(kMinDriveCapacity) + " bytes");
    }
    if (d.capacity % 4096 != 0) return bad("capacity must be a multiple of 4096 bytes");
    if (d.nsid < 1) return bad("nsid must be 1 or more");
    if (d.serial.empty()) return bad("serial must not be empty");
    if (!paths.insert(d.dev_path).second) return bad("dev_path used twice");
    // Compared without trailing blanks because FindDrive ignores them; two NQNs differing only
    // there would be one name.
    if (!nqns.insert(TrimRight(d.nqn)).second) return bad("nqn used twice");
    if (!serials.insert(d.serial).second) return bad("serial used twice");
    if (!uuids.insert(d.uuid).second) return bad("uuid used twice");
    if (!euis.insert(d.eui).second) return bad("eui used twice");
  }
  std::set<int32_t> port_ids;
  for (const PortSpec& p : inv.ports) {
    auto bad = [&](const std::string& why) {
      return base::Error::Plain("inventory: port " + std::to_string(p.port_id) + ": " + why);
    };
    if (p.port_id < 1 || p.port_id > 65535) return bad("port_id must be 1 to 65535");
    if (!port_ids.insert(p.port_id).second) return bad("port_id used twice");
    if (p.trans_type != "tcp" && p.trans_type != "rdma")
      return bad("trans_type must be tcp or rdma");
    if (p.addr_fam != "ipv4" && p.addr_fam != "ipv6") return bad("addr_fam must be ipv4 or ipv6");
  }
  return {};
}

std::optional<size_t> FindDrive(const std::vector<Drive>& drives, const std::string& raw) {
  std::string name = TrimRight(raw);
  // Controller() is empty for paths of another form, so an empty name would otherwise match such a
  // drive.
  if (name.empty()) return std::nullopt;
  std::optional<size_t> by_controller;
  for (size_t i = 0; i < drives.size(); ++i) {
    const Drive& d = drives[i];
    if (name == d.dev_path || name == TrimRight(d.nqn) || name == "uuid." + d.uuid ||
        name == "eui." + d.eui) {
      return i;
    }
    // Only remembered, since a later drive may still match exactly and that wins. Of namespaces 2
    // and 1 on one controller, 1 is chosen whatever their order in the list.
    if (name == d.Controller() && (!by_controller || drives[*by_controller].nsid > d.nsid)) {
      by_controller = i;
    }
  }
  return by_controller;
}

// The model goes out with its padding; bound comes from the caller, as a Drive does not record it.
kvapi::NVMeDrive ToNVMeDrive(const Drive& d, bool bound) {
  kvapi::NVMeDrive n;
  n.set_nqn(d.nqn);
  n.set_slot_id(d.slot_id);
  n.set_vendor(d.vendor);
  n.set_model(d.model);
  n.set_serial(d.serial);
  n.set_fw_rev(d.fw_rev);
  n.set_capacity(d.capacity);
  n.set_dev_path(d.dev_path);
  n.set_binded(bound);
  n.set_nsid(d.nsid);
  n.set_address(d.address);
  n.set_numa_node(d.numa_node);
  return n;
}

}  // namespace sim
