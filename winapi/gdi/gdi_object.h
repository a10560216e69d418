#pragma once
// The table of GDI objects behind HGDIOBJ handles. Each kind of object derives from GdiObject; SelectObject
// asks the object which DC slot it goes into, so a new kind only adds a class and its Select.
#include <memory>

#include "winapi/gdi/dc.h"

namespace gdi {

enum class ObjectKind { Font };

class GdiObject {
public:
  virtual ~GdiObject();
  virtual ObjectKind Kind() const = 0;
  // Puts this object (whose handle is `self`) into its slot of the DC state and returns the handle it
  // replaces.
  virtual HGDIOBJ Select(DcState& state, HGDIOBJ self) const = 0;
};

// Takes ownership and returns the object's new handle (never null).
HGDIOBJ AddObject(std::unique_ptr<GdiObject> object);
// The live object behind a handle, or null.
GdiObject* FindObject(HGDIOBJ handle);
// The object if it is live and of that kind, else null.
template <typename T>
T* FindObjectAs(HGDIOBJ handle, ObjectKind kind) {
  GdiObject* object = FindObject(handle);
  return object != nullptr && object->Kind() == kind ? static_cast<T*>(object) : nullptr;
}
// Makes `object` a stock object at `index` (GetStockObject); stock objects are never deleted.
HGDIOBJ AddStockObject(int index, std::unique_ptr<GdiObject> object);
bool IsStockObject(HGDIOBJ handle);

// A font: the LOGFONTA it was made from. The font code resolves it to a face when text is measured or
// drawn, and may keep what it resolved here.
class FontObject : public GdiObject {
public:
  explicit FontObject(const LOGFONTA& font) : logFont(font) {}
  ObjectKind Kind() const override { return ObjectKind::Font; }
  HGDIOBJ Select(DcState& state, HGDIOBJ self) const override;

  LOGFONTA logFont;
};

// The stock font a new DC has selected (SYSTEM_FONT: the default face at the default height).
HGDIOBJ StockFont();

}  // namespace gdi
