// A test page that mounts one of the memory, skills and persona screens on its own, since the
// Settings view that hosts them is built separately.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { MemorySettings, PersonaPage, PersonasTab, SkillsSettings } from '../../../src/memory';
import '../../../src/styles/index.css';

const params = new URLSearchParams(location.search);
const w = window as any;
w.__events = [];
const note = (...event: unknown[]) => w.__events.push(event);

function Bench() {
  const [persona, setPersona] = useState<string | null>(params.get('persona'));
  const screen = params.get('screen');
  if (persona)
    return (
      <PersonaPage
        personaId={persona}
        onBack={() => setPersona(null)}
        onOpenIntegrations={() => note('integrations')}
      />
    );
  if (screen === 'skills') return <SkillsSettings onCreateSkill={(d) => note('createSkill', d)} />;
  if (screen === 'personas') return <PersonasTab onOpenPersona={setPersona} />;
  return <MemorySettings />;
}

createRoot(document.getElementById('root')!).render(<Bench />);
