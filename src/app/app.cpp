// The application object; filled in by the application spine.
