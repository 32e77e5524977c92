// The only way to local storage. When the web view refuses local storage from the start
// (blocked, private mode), the page keeps working on an in-memory copy that lives as long as
// the page. Whether the page's state is being saved is never hidden: `isSaving()` says so, and
// `onSavingChange` (set by the save warning) hears of every change.
const SafeStorage = {
  _mem: new Map(),
  _unsaved: new Set(), // keys whose latest value local storage refused
  // Local storage cannot even be reached: everything lives in memory only.
  memoryOnly: (() => {
    try {
      return localStorage === null;
    } catch {
      return true;
    }
  })(),
  onSavingChange: null,
  _lengths: new Map(), // lengths of the values this page last set, so that asking costs no copy

  // The length of the value under `key` (0 when there is none).
  lengthOf(key) {
    if (!this._lengths.has(key)) this._lengths.set(key, (this.getItem(key) || '').length);
    return this._lengths.get(key);
  },

  getItem(key) {
    try {
      return localStorage.getItem(key);
    } catch {
      const value = this._mem.get(key);
      return value ? value : null;
    }
  },

  // Stores the value; true when local storage took it, false when only memory holds it
  // (storage blocked or full).
  setItem(key, value) {
    this._mem.set(key, String(value));
    this._lengths.set(key, String(value).length);
    const wasSaving = this.isSaving();
    let stored = true;
    try {
      localStorage.setItem(key, value);
      this._unsaved.delete(key);
    } catch {
      stored = false;
      this._unsaved.add(key);
    }
    this._tellIfChanged(wasSaving);
    return stored;
  },

  removeItem(key) {
    this._mem.delete(key);
    this._lengths.delete(key);
    const wasSaving = this.isSaving();
    try {
      localStorage.removeItem(key);
      this._unsaved.delete(key);
    } catch {
      // Blocked: nothing more to remove.
    }
    this._tellIfChanged(wasSaving);
  },

  // True while every value written has reached local storage.
  isSaving() {
    return !this.memoryOnly && this._unsaved.size === 0;
  },

  // Whether local storage takes `value` under `key` now and has `reserve` characters to spare
  // beyond it (probed with a scratch entry, removed at once).
  canStore(key, value, reserve) {
    if (!this.setItem(key, value)) return false;
    const probeKey = key + '__reserve_probe';
    try {
      localStorage.setItem(probeKey, 'x'.repeat(reserve));
      return true;
    } catch {
      return false;
    } finally {
      try {
        localStorage.removeItem(probeKey);
      } catch {
        // Nothing was written.
      }
    }
  },

  _tellIfChanged(wasSaving) {
    if (this.isSaving() !== wasSaving && this.onSavingChange) this.onSavingChange();
  },
};
