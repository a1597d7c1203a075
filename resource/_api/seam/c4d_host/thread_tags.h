/* The thread tags. Every slot and entry point of the host interface names, in one tag at the
 * end of its comment, the threads it may be called on; a host checks them and reports a call
 * on another thread by the slot's name.
 *
 *   [any-thread]          any thread, several at once.
 *   [main-thread]         the host's main thread, the one that loads modules and calls
 *                         c4d_main, while it is not inside a render of its own.
 *   [setup-thread]        a thread that prepares or ends a render: the [main-thread], or a
 *                         [render-controller] while it sets its render up or takes it down
 *                         (copies the document, init_render, free_render, frees the copy),
 *                         never during a video-post call or while its workers run.
 *   [render-controller]   the thread that called render_document, until it returns: it runs
 *                         the video-post phases and watches the workers.
 *   [render-worker]       a worker thread of a render, tracing through its own VolumeData.
 *   [own-thread]          the thread that runs a module thread's main: a new thread for
 *                         THREADMODE_ASYNC, the caller of start for THREADMODE_SYNCHRONOUS.
 *
 * and these combinations:
 *   [main-thread | own-thread]        either of the two, outside any render.
 *   [any-thread, one per VolumeData]  any thread, but one at a time through a given VolumeData
 *                                     (a captured one too); the host counts a second as an
 *                                     overlap.
 *   [any-thread, not its own]         any thread but the one running that thread's main.
 *
 * Whatever a slot's tag, while one call changes an object (a value, container, node, document
 * or bitmap) no other call uses that object.
 */
#ifndef C4D_HOST_THREAD_TAGS_H__
#define C4D_HOST_THREAD_TAGS_H__
#endif /* C4D_HOST_THREAD_TAGS_H__ */
