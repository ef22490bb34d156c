import { AudioLines } from 'lucide-react';
import { PRODUCT_NAME } from '../../bridge/product';

// The main window's frame. Its screens arrive with the features that own them.
export function App() {
  return (
    <div className="app-frame">
      <header className="app-titlebar">
        <AudioLines aria-hidden="true" size={18} className="app-mark" />
        <h1 className="app-title">{PRODUCT_NAME}</h1>
      </header>
      <main className="app-content" id="app-content" />
    </div>
  );
}
