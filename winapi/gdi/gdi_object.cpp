/*
 * Keeps every GDI object in one process-wide table keyed by counter handles and carries out the
 * handle-level calls on it. AddObject hands out keys and FindObject looks them up. SelectObject
 * passes the object to its own Select, which picks the DC slot. Stock objects are registered under
 * their GetStockObject index, made the first time they are asked for, and DeleteObject never
 * erases them.
 */
#include "winapi/gdi/gdi_object.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "winapi/kernel/last_error.h"

namespace gdi {
namespace {

// Handles are small counters turned into pointers, never addresses of the objects, so a freed object's
// handle cannot alias a new one until the counter wraps.
struct ObjectTable {
  // Owns each live object by key, stock ones included; erasing an entry destroys its object.
  std::map<uintptr_t, std::unique_ptr<GdiObject>> objects;
  std::set<uintptr_t> stock;
  // Maps a GetStockObject index to its key, filled the first time that index is registered.
  std::map<int, uintptr_t> stockByIndex;
  // The next key to hand out. Keys rise by 4 from here, so the first is 0x1000 and the second
  // 0x1004, and none is zero.
  uintptr_t next = 0x1000;
};

ObjectTable& Table() {
  static ObjectTable table;
  return table;
}

uintptr_t Key(HGDIOBJ handle) { return reinterpret_cast<uintptr_t>(handle); }

}  // namespace

GdiObject::~GdiObject() = default;

HGDIOBJ AddObject(std::unique_ptr<GdiObject> object) {
  ObjectTable& table = Table();
  uintptr_t key = table.next;
  table.next += 4;
  table.objects[key] = std::move(object);
  return reinterpret_cast<HGDIOBJ>(key);
}

GdiObject* FindObject(HGDIOBJ handle) {
  ObjectTable& table = Table();
  auto it = table.objects.find(Key(handle));
  return it == table.objects.end() ? nullptr : it->second.get();
}

HGDIOBJ AddStockObject(int index, std::unique_ptr<GdiObject> object) {
  HGDIOBJ handle = AddObject(std::move(object));
  Table().stock.insert(Key(handle));
  Table().stockByIndex[index] = Key(handle);
  return handle;
}

bool IsStockObject(HGDIOBJ handle) { return Table().stock.count(Key(handle)) != 0; }

HGDIOBJ FontObject::Select(DcState& state, HGDIOBJ self) const {
  HGDIOBJ previous = state.font;
  state.font = self;
  return previous;
}

HGDIOBJ StockFont() { return GetStockObject(SYSTEM_FONT); }

}  // namespace gdi

HGDIOBJ GetStockObject(int index) {
  gdi::ObjectTable& table = gdi::Table();
  auto it = table.stockByIndex.find(index);
  if (it != table.stockByIndex.end()) return reinterpret_cast<HGDIOBJ>(it->second);
  // Only these two indexes are made on demand, each as its own FontObject from an otherwise zeroed
  // LOGFONTA; any other unregistered index answers null.
  if (index != SYSTEM_FONT && index != DEVICE_DEFAULT_FONT) return nullptr;
  LOGFONTA logFont{};
  logFont.lfWeight = FW_NORMAL;
  logFont.lfCharSet = DEFAULT_CHARSET;
  return gdi::AddStockObject(index, std::make_unique<gdi::FontObject>(logFont));
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  gdi::DeviceContext* dc = gdi::FindDC(hdc);
  if (dc == nullptr) return nullptr;
  gdi::GdiObject* found = gdi::FindObject(object);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The object writes its handle into its slot and returns the handle it displaced, which becomes
  // SelectObject's result.
  return found->Select(dc->state, object);
}

BOOL DeleteObject(HGDIOBJ object) {
  gdi::ObjectTable& table = gdi::Table();
  auto it = table.objects.find(gdi::Key(object));
  if (it == table.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects outlive every DC; deleting one is a harmless no-op that reports success, as the platform does.
  if (gdi::IsStockObject(object)) return TRUE;
  // A selected object is kept and the call fails with ERROR_INVALID_PARAMETER, so the DC's
  // selected handle still resolves.
  if (gdi::IsSelectedInAnyDC(object)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  table.objects.erase(it);
  return TRUE;
}
