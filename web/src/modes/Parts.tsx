// Small pieces the modes screens share.

export function DoneRow({ onClose }: { onClose: () => void }) {
  return (
    <div className="modes-actions end">
      <button type="button" onClick={onClose}>
        Done
      </button>
    </div>
  );
}

export function Check({ label, checked, set, disabled }: { label: string; checked: boolean; set: (v: boolean) => void; disabled?: boolean }) {
  return (
    <label className="modes-check">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => set(e.target.checked)} /> {label}
    </label>
  );
}
