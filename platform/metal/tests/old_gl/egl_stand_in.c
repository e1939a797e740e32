/* Stands in for an EGL library that lacks functions the layer calls: only
 * eglGetError (which answers EGL_SUCCESS) is here. */
int eglGetError(void) {
    return 0x3000;
}
