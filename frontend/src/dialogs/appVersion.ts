/** The page's own version; it equals the program's configured version (CMakeLists.txt). */
export const APP_VERSION = "0.6.0";
