// The only way to local storage. When the web view refuses local storage (blocked, private
// mode, quota), the page keeps working on an in-memory copy that lives as long as the page.
const SafeStorage = {
  _mem: new Map(),

  getItem(key) {
    try {
      return localStorage.getItem(key);
    } catch (e) {
      const value = this._mem.get(key);
      return value ? value : null;
    }
  },

  setItem(key, value) {
    this._mem.set(key, String(value));
    try {
      localStorage.setItem(key, value);
    } catch (e) {
      // Blocked or full: the in-memory copy stands in.
    }
  },

  removeItem(key) {
    this._mem.delete(key);
    try {
      localStorage.removeItem(key);
    } catch (e) {
      // Blocked: nothing more to remove.
    }
  },
};
